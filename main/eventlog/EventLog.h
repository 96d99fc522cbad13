// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>

#include "LogFormat.h"
#include "PlayersCodePage.h"

namespace quellmark {

struct RelayEvent;

// The program's log while it runs: every event of the relay, the program's own lines, the
// monitor's and the control socket's, each made once as a LogEntry with its level, the newest
// last. The faces show the entries through the one formatter of LogFormat.h: standard error
// (EventLogPrinter), the window's log view and quellmark-ctl's events. Only the latest MaxLines
// are kept, and no more than MaxBytes of them, so that a long run, or a player renaming itself
// with fat names, cannot grow it without bound; a line longer than MaxLineCharacters is cut with
// a mark.
class EventLog : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t MaxLines = 10000;
    // Ten thousand ordinary lines take about 2 MiB; lines of names made of control bytes, each
    // shown as four characters, take up to four times as much each.
    static constexpr std::size_t MaxBytes = 8 * 1024 * 1024;
    // Longer than any line of events about ordinary names and texts: a chat line of 1021 bytes
    // of control bytes shows as about 4100 characters.
    static constexpr int MaxLineCharacters = 8192;

    // Names and texts of the relay's events are shown through codePage.
    explicit EventLog(PlayersCodePage codePage, QObject *parent = nullptr);
    ~EventLog() override;

    // An event of the relay.
    void log(const RelayEvent &event);
    // A line of the program's, at the time now.
    void append(LogLevel level, const QString &text);
    void append(LogEntry entry);
    const std::deque<LogEntry> &entries() const { return entries_; }
    // The number of the first entry kept: entries_[i] is entry firstNumber() + i of the run.
    std::uint64_t firstNumber() const { return dropped_; }
    // What the entries kept take, as the bound counts it.
    std::size_t bytes() const { return bytes_; }

    // Writes the entries kept to path, UTF-8, each ended by a line feed, replacing the file only
    // once everything is written. Returns an empty string, or why the file could not be written.
    QString saveTo(const QString &path) const;

    // While it lives, the program's own lines (printLogLine) go to this log.
    void takeProgramLines();

signals:
    void entryAdded(const quellmark::LogEntry &entry);

private:
    std::deque<LogEntry> entries_;
    std::uint64_t dropped_ = 0;
    std::size_t bytes_ = 0;
    PlayersCodePage codePage_;
};

}  // namespace quellmark
