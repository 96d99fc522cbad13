#include "EventLogPrinter.h"

#include <cstdio>

#include "EventLogLine.h"
#include "relay/TeamRelay.h"

namespace quellmark {

EventLogPrinter::EventLogPrinter(TeamRelay &relay, PlayersCodePage codePage, QObject *parent)
    : QObject(parent)
    , codePage_(std::move(codePage))
{
    connect(&relay, &TeamRelay::event, this, &EventLogPrinter::print);
}

void EventLogPrinter::print(const RelayEvent &event)
{
    const QByteArray line = eventLogLine(event, codePage_).toUtf8();
    // One write per line: lines of several writers never mix.
    std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace quellmark
