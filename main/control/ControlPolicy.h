// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "ControlLimits.h"

namespace quellmark {

// What one turn of the control socket has done so far, across all its clients.
struct ControlTurn
{
    std::size_t bytes = 0;  // of replies made
    std::size_t rows = 0;  // formatted
};

// Every decision of the control socket about its clients, as plain functions of what it counts
// and the time: who gets a place, who is idle, how far a turn goes, when a client's next request
// may begin. The server hands in what it measured and acts on the answers.
class ControlPolicy
{
public:
    explicit ControlPolicy(ControlLimits limits = ControlLimits())
        : limits_(limits)
    { }
    const ControlLimits &limits() const { return limits_; }

    // Whether a client finds a place with connected clients there already; privileged: root or
    // the server's own user, who have the kept places too.
    bool admits(std::size_t connected, bool privileged) const { return connected < places(privileged); }
    std::size_t places(bool privileged) const { return limits_.maxClients + (privileged ? limits_.keptPlaces : 0); }
    // Whether a client whose last activity (a byte received from it or taken by it) was at
    // lastActivityMs is idle at nowMs.
    bool idle(std::int64_t lastActivityMs, std::int64_t nowMs, bool following) const
    {
        return !following && nowMs - lastActivityMs >= limits_.idleMs;
    }
    // Whether the turn may take one more step.
    bool turnHasRoom(const ControlTurn &turn) const
    {
        return turn.bytes < limits_.turnBytes && turn.rows < limits_.turnRows;
    }
    // Whether a client with unsent bytes of replies waiting, all clients holding held, may have
    // its next request begun or more rows of its reply made. A client that has taken all of its
    // replies always may: clients that do not read hold the bound of all, but never stop one
    // that reads (all of them together pass it by a step of each at most).
    bool mayProduce(std::size_t unsent, std::size_t held) const
    {
        return unsent < limits_.pauseBytes && (held < limits_.heldBytes || unsent == 0);
    }
    // Whether a follower with unsent bytes waiting is dropped.
    bool followerFallsBehind(std::size_t unsent) const { return unsent > limits_.followBoundBytes; }
    // Whether the followers together hold too much: the one furthest behind is dropped.
    bool holdsTooMuch(std::size_t held) const { return held > limits_.heldBytes; }

private:
    ControlLimits limits_;
};

}  // namespace quellmark
