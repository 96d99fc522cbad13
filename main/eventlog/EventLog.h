// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <deque>

#include "PlayersCodePage.h"

namespace quellmark {

class TeamRelay;
struct RelayEvent;

// The operator's event log while the program runs: one line per event of the relay, the newest
// last. Only the latest MaxLines are kept, so a long run cannot grow it without bound.
class EventLog : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t MaxLines = 10000;

    explicit EventLog(QObject *parent = nullptr);
    // Logs every event of relay from now on, names and texts shown through codePage.
    EventLog(TeamRelay &relay, PlayersCodePage codePage, QObject *parent = nullptr);

    void append(const QString &line);
    const std::deque<QString> &lines() const { return lines_; }

    // Writes the lines kept to path, UTF-8, each ended by a line feed, replacing the file only
    // once everything is written. Returns an empty string, or why the file could not be written.
    QString saveTo(const QString &path) const;

signals:
    void lineAdded(const QString &line);

private:
    void log(const RelayEvent &event);

    std::deque<QString> lines_;
    PlayersCodePage codePage_;
};

}  // namespace quellmark
