// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace quellmark {

class EventLog;
struct LogEntry;

// Writes every entry of the log to standard error as it comes, one line each, so that a terminal
// or the system journal keeps the log.
class EventLogPrinter : public QObject
{
    Q_OBJECT
public:
    explicit EventLogPrinter(const EventLog &log, QObject *parent = nullptr);

private:
    void print(const LogEntry &entry);
};

}  // namespace quellmark
