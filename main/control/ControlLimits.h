// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmark {

// Every bound of the control socket, each with its reason. The control socket never holds up the
// players' relay: it answers in turns, each bounded across all its clients, and holds a bounded
// amount of replies for all of them together. Tests shorten the times.
struct ControlLimits
{
    // Clients at once. Root and the server's own user have keptPlaces more beyond them, so that
    // the group's members filling every place never lock the administrator out.
    std::size_t maxClients = 64;
    std::size_t keptPlaces = 4;
    // A client that has sent nothing and taken none of its replies for this long is ended: a
    // place is not held by a script that forgot to close. A follower of the log is never idle.
    std::int64_t idleMs = 60000;
    // A client's further requests wait while this much of its replies waits for it.
    std::size_t pauseBytes = 256 * 1024;
    // A follower of the log that falls this far behind is dropped.
    std::size_t followBoundBytes = 1024 * 1024;
    // One turn of the control socket, across all its clients: at most this much of replies
    // made, and this many rows of players or log lines formatted. A turn comes each time the
    // event loop comes round, so the relay runs between any two; a row takes some microseconds
    // to format, so a turn stays within a few milliseconds.
    std::size_t turnBytes = 256 * 1024;
    std::size_t turnRows = 1000;
    // Replies waiting for all clients together, followers included: no request is begun and no
    // row is made while they hold this much, and the followers furthest behind are dropped past
    // it.
    std::size_t heldBytes = 8 * 1024 * 1024;
    // A refused client is logged at once, and further refusals of the same user within this
    // time as one line with their count.
    std::int64_t refusalLogMs = 1000;
};

}  // namespace quellmark
