// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

#include <cstddef>
#include <string>

#include "Player.h"

namespace quellmark {

// A player as the faces see it: what the window's list, the control socket's table and their
// tooltips show, and nothing that could change the connection. Valid until the registry changes
// (a faces' playersChanged handler takes a new list).
class PlayerView
{
public:
    explicit PlayerView(const Player &player)
        : player_(&player)
    { }

    // The number the operator and the log know the player by.
    quint64 number() const { return player_->serial(); }
    const std::string &name() const { return player_->Name; }
    bool named() const { return !player_->Unnamed; }
    // Its lines reach only itself; see TeamRelay::setMuted.
    bool muted() const { return player_->muted; }
    const std::string &address() const { return player_->Address; }
    quint16 port() const { return player_->peerPort(); }
    const QDateTime &since() const { return player_->connectedAt(); }
    // Output waiting to be written to it.
    std::size_t waitingBytes() const { return player_->unsentBytes(); }

private:
    const Player *player_;
};

}  // namespace quellmark
