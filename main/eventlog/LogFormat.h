// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quellmark {

// How much a line of the log matters, as syslog and the journal number it.
enum class LogLevel { Error = 3, Warning = 4, Info = 6 };

// Whether standard error is the system journal: systemd names the stream it connected in
// JOURNAL_STREAM ("device:inode"), which must still be what standard error is (a child whose
// standard error was redirected inherits the variable, not the journal).
bool stderrIsJournal();

// A line of the log as it goes out. Into the journal: the level as "<N>" and the text, since the
// journal keeps the time itself. Elsewhere: the local time and the text; stamped false leaves the
// time out (lines that are not events, such as the error box's copy).
QByteArray formatLogLine(LogLevel level, const QString &text, bool journal, const QDateTime &when, bool stamped = true);

// The same for standard error as it is now.
QByteArray logLineForStderr(LogLevel level, const QString &text, bool stamped = true);

}  // namespace quellmark
