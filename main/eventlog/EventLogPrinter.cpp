// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogPrinter.h"

#include "EventLog.h"
#include "LogFormat.h"
#include "LogOutput.h"

namespace quellmark {

// Connects the log's entryAdded signal to print, which formats each entry for standard error and
// queues it through writeLogLine without waiting for the write.
EventLogPrinter::EventLogPrinter(const EventLog &log, QObject *parent)
    : QObject(parent)
{
    connect(&log, &EventLog::entryAdded, this, &EventLogPrinter::print);
}

void EventLogPrinter::print(const LogEntry &entry)
{
    writeLogLine(logLineForStderr(entry));
}

}  // namespace quellmark
