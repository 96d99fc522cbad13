#pragma once

#include <QByteArray>
#include <QString>

#include "LogFormat.h"

namespace quellmark {

// The program's log on standard error: the relay's events (EventLogPrinter), the program's own
// lines and its errors all go out through writeLogLine, the one writer of standard error, so that
// lines never mix and one place decides how they are written.
void writeLogLine(const QByteArray &line);

// One of the program's own lines: the local time, then text (into the journal: the level, then
// text).
void printLogLine(const QString &text, LogLevel level = LogLevel::Info);

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
QString signalName(int signo);

}  // namespace quellmark
