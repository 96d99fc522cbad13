#include "EventLogPrinter.h"

#include "EventLogLine.h"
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
    writeLogLine(eventLogLine(event, codePage_).toUtf8());
}

}  // namespace quellmark
