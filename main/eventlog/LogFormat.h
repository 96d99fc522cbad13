// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace quellmark {

// How much a line of the log matters, as syslog and the journal number it.
enum class LogLevel { Error = 3, Warning = 4, Info = 6 };

// One line of the log, made once: when, how much it matters, and what happened. Every face shows
// it through the formatters below.
struct LogEntry
{
    QDateTime when;
    LogLevel level = LogLevel::Info;
    QString text;
};

// text with every character that could end a line or move the cursor made visible: control
// characters as "\xNN" (C0 and C1, DEL), CR, LF and tab as "\r", "\n" and "\t", the Unicode line
// and paragraph separators as "\u2028" and "\u2029". With backslashes, a backslash becomes "\\",
// so that what is shown tells the text apart from one that held the escape itself; that is how
// outside text (a player's name, a file's name) is shown. Without, text already shown that way
// stays as it is: the log's last guard, which no line of any face passes unescaped.
QString escapeControls(const QString &text, bool backslashes = true);

// Whether standard error is the system journal: systemd names the stream it connected in
// JOURNAL_STREAM ("device:inode"), which must still be what standard error is (a child whose
// standard error was redirected inherits the variable, not the journal). Never on Windows.
// Defined per system beside StandardError.h.
bool stderrIsJournal();

// The local time as every line of the log starts with it: "2026-12-15 18:15:00".
QString logTime(const QDateTime &when);
// The same for a time in milliseconds since the epoch.
QString logTime(std::int64_t msSinceEpoch);

// The line as the window's log view, quellmark-ctl's events, a saved log and a terminal show
// it: the local time, then the text.
QString logLine(const LogEntry &entry);

// The line as it goes to standard error: into the journal, the level as "<N>" and the text,
// since the journal keeps the time itself; elsewhere logLine.
QByteArray formatLogLine(const LogEntry &entry, bool journal);

// A line that is not an entry of the log (a start-up error, the error box's copy): no time of
// its own, and its level into the journal.
QByteArray formatPlainLine(LogLevel level, const QString &text, bool journal);

// The same for standard error as it is now.
QByteArray logLineForStderr(const LogEntry &entry);
QByteArray plainLineForStderr(LogLevel level, const QString &text);

}  // namespace quellmark
