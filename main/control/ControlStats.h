// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

#include <cstddef>
#include <cstdint>

namespace quellmark {

struct RelayEvent;

// The figures `stats` reports, counted from the relay's events: the relay keeps no counters of
// its own. A chat line goes to every registered player (the audience rule for chat), so the
// frames and bytes it costs are the players registered when it is relayed times its frame's
// size; a recipient whose connection fails in the same pass is counted all the same.
class ControlStats
{
public:
    ControlStats();

    // Counts event, with players registered at the time.
    void count(const RelayEvent &event, std::size_t players);

    std::uint64_t connections = 0;  // players accepted
    std::uint64_t chatLines = 0;  // chat frames from players, relayed
    std::uint64_t framesRelayed = 0;  // chat frames queued to players
    std::uint64_t bytesRelayed = 0;  // their bytes, marker and terminator included
    std::uint64_t broadcasts = 0;
    // Players ended, by why.
    std::uint64_t endedClosed = 0;
    std::uint64_t endedReset = 0;
    std::uint64_t endedStoppedReading = 0;
    std::uint64_t endedError = 0;
    std::uint64_t endedFlooded = 0;
    std::uint64_t endedDisconnected = 0;
    std::uint64_t endedMadeRoom = 0;  // silent connections ended when descriptors ran out

    const QDateTime &startedAt() const { return startedAt_; }
    std::int64_t uptimeSeconds() const { return clock_.elapsed() / 1000; }

private:
    QDateTime startedAt_;
    QElapsedTimer clock_;
};

}  // namespace quellmark
