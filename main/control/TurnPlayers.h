// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "ControlledServer.h"
#include "PlayerView.h"

namespace quellmark {

// The players as one turn of the control socket sees them: taken from the server once, when the
// turn first asks, and valid for the turn (the event loop does not run within it).
class TurnPlayers
{
public:
    explicit TurnPlayers(const ControlledServer &server)
        : server_(server)
    { }

    const std::vector<PlayerView> &players()
    {
        if (!taken_) {
            players_ = server_.players();
            taken_ = true;
        }
        return players_;
    }

private:
    const ControlledServer &server_;
    std::vector<PlayerView> players_;
    bool taken_ = false;
};

}  // namespace quellmark
