// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "PlayersCodePage.h"

namespace quellmark {

class TeamRelay;
struct RelayEvent;

// Writes every event of the relay to standard error, one line each, so that a terminal or the
// system journal keeps the log.
class EventLogPrinter : public QObject
{
    Q_OBJECT
public:
    EventLogPrinter(TeamRelay &relay, PlayersCodePage codePage, QObject *parent = nullptr);

private:
    void print(const RelayEvent &event);

    PlayersCodePage codePage_;
};

}  // namespace quellmark
