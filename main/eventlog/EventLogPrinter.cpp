// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogPrinter.h"

#include "EventLogLine.h"
#include "LogFormat.h"
#include "LogOutput.h"
#include "TeamRelay.h"

namespace quellmark {

EventLogPrinter::EventLogPrinter(TeamRelay &relay, PlayersCodePage codePage, QObject *parent)
    : QObject(parent)
    , codePage_(std::move(codePage))
{
    connect(&relay, &TeamRelay::relayEvent, this, &EventLogPrinter::print);
}

void EventLogPrinter::print(const RelayEvent &event)
{
    // A player's connection that failed is worth a warning; a departure, however abrupt, is not.
    LogLevel level = LogLevel::Info;
    if (event.kind == RelayEvent::Kind::Error)
        level = LogLevel::Error;
    else if (event.kind == RelayEvent::Kind::Left && event.reason == PlayerConnection::EndReason::Failed)
        level = LogLevel::Warning;
    writeLogLine(logLineForStderr(level, eventText(event, codePage_)));
}

}  // namespace quellmark
