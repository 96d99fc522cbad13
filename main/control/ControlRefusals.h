// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quellmark {

// Which refusals of the control socket are logged: the first of a peer (a user, as the system
// vouches for it) at once, and those that follow within a window of windowMs as one line with
// their count when the window ends; a new window then begins, so that a peer knocking all the
// time costs a line a second. A window that ended without refusals is forgotten: the next one
// is logged at once again. Plain time handed in, so that a table drives it.
class ControlRefusals
{
public:
    // The peer of a refusal: its account as the system names it, or Unknown (empty) when the
    // system told nothing.
    using Peer = std::string;
    inline static const Peer Unknown = Peer();

    explicit ControlRefusals(std::int64_t windowMs)
        : windowMs_(windowMs)
    { }

    // A refusal of peer (shown in the log as who) at nowMs, for reason; true when it is to be
    // logged now, false when it is counted for the end of its window.
    bool refused(const Peer &peer, const std::string &who, const std::string &reason, std::int64_t nowMs);

    struct Count
    {
        Peer peer;
        std::size_t count;  // refusals not logged one by one
        std::string who;  // the peer as the latest of them showed it
        std::string reason;  // the latest of them
    };
    // The counts of the windows that ended by nowMs, in the order their peers were first refused.
    std::vector<Count> due(std::int64_t nowMs);
    // When the next window ends; -1: none is open.
    std::int64_t nextDueMs() const;

private:
    struct Window
    {
        Peer peer;
        std::int64_t endsMs;
        std::size_t count;
        std::string who;
        std::string reason;
    };
    std::int64_t windowMs_;
    std::vector<Window> windows_;
};

}  // namespace quellmark
