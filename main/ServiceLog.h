#pragma once

#include <QString>

namespace quellmark {

// The program's own lines in the event log on standard error (beside the relay's events, which
// EventLogPrinter writes): the local time, then text, in one write.
void printLogLine(const QString &text);

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
QString signalName(int signo);

}  // namespace quellmark
