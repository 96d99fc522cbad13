// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// How much of the server one player may take in a turn and over time. The rules on readers that
// fall behind or stop are FlowLimits (FlowPolicy.h).
namespace quellmark::limits {

// One turn of a connection within a pass: at most this many frames, or this much output caused,
// whichever comes first (at least one frame). A name frame at a thousand players causes a
// megabyte on its own, so a turn then holds one frame and the other players get theirs.
constexpr int TurnFrames = 64;
constexpr std::size_t TurnOutputBytes = 512 * 1024;
// Receives of one frame's size that one turn makes at most.
constexpr int TurnReceives = 64;

// The input budget of each player (see InputBudget): output caused, refilled at 4 MiB/s up to a
// burst of 8 MiB. A person typing causes a few kilobytes per line even at a thousand players,
// and a client naming itself causes one list to everybody (at most 1 KiB each, 5 MiB at 5000
// players): neither ever comes near it. A client sending thousands of names or lines at once is
// slowed to that rate. A new connection starts with a part of the burst (what naming itself
// costs at a thousand players), so that many connections arriving together cannot spend a full
// burst each at once.
constexpr double InputBytesPerSecond = 4.0 * 1024 * 1024;
constexpr double InputBurstBytes = 8.0 * 1024 * 1024;
constexpr double InputFirstBurstBytes = 1024.0 * 1024;

// One pass handles ready sockets until their frames have caused this much output; the queues are
// then written, and the sockets not handled yet take their turns at the next tick. So a thousand
// names arriving together never stop the loop for long: at a thousand players this is about 16
// names, a few milliseconds of writing. Fewer names a pass would mean more, smaller writes for
// the same lists (at 4 MiB, a thousand players took twice as long to join and name themselves).
constexpr std::size_t PassOutputBytes = 16 * 1024 * 1024;
// Connections accepted in one pass at most; the rest wait in the backlog for the next pass.
constexpr int PassAccepts = 64;

// Output past this is written at once rather than at the end of the pass, so that a pass that
// causes much output does not hold it all first.
constexpr std::size_t EarlyFlushBytes = 32 * 1024;

// The housekeeping tick: while a reader waits to be read again, often; otherwise only to find
// readers that stopped.
constexpr int BusyTickMs = 10;
constexpr int IdleTickMs = 250;

}  // namespace quellmark::limits
