// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

#include "RelayEvent.h"

namespace quellmark {

class PlayersCodePage;

// What the operator's event log says of an event of the relay. Names and texts are shown through
// the players' code page, with control characters made visible (\r, \n, \t, \xNN), so that a
// line of the log is always one line.
QString eventText(const RelayEvent &event, const PlayersCodePage &codePage);

// " [N bytes cut off: they did not fit the frame]" for a text that lost cutBytes at its frame's
// limit; empty for none.
QString cutNote(std::size_t cutBytes);

// A game status as the operator reads it.
QString statusText(GameStatus status);

// The player an event is about, for an error box: "Player #3 "Bob" (10.0.0.7:50412)", the name
// shortened to its first 64 characters and "…"; empty for an event about no player.
QString eventPlayer(const RelayEvent &event, const PlayersCodePage &codePage);

// Player bytes as the log shows them: through the code page, with escapeControls.
QString visibleText(std::string_view bytes, const PlayersCodePage &codePage);

}  // namespace quellmark
