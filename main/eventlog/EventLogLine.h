// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include "RelayEvent.h"

namespace quellmark {

class PlayersCodePage;

// One line of the operator's event log for an event of the relay: the local time, then what
// happened. Names and texts are shown through the players' code page, with control characters
// made visible (\r, \n, \t, \xNN), so that a line of the log is always one line.
QString eventLogLine(const RelayEvent &event, const PlayersCodePage &codePage,
                     const QDateTime &when = QDateTime::currentDateTime());

// The local time as every line of the log starts with it: "2026-12-15 18:15:00".
QString logTime(const QDateTime &when);

// The text alone, without the time.
QString eventText(const RelayEvent &event, const PlayersCodePage &codePage);

// A game status as the operator reads it.
QString statusText(GameStatus status);

// The player an event is about, for an error box: "Player #3 "Bob" (10.0.0.7:50412)", the name
// shortened to its first 64 characters and "…"; empty for an event about no player.
QString eventPlayer(const RelayEvent &event, const PlayersCodePage &codePage);

// Player bytes as the log shows them.
QString visibleText(std::string_view bytes, const PlayersCodePage &codePage);

}  // namespace quellmark
