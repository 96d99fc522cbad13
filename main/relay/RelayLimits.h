#pragma once

#include <cstddef>
#include <cstdint>

// How much of the server one player may take, and when a player is taken to have stopped reading.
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
// slowed to that rate.
constexpr double InputBytesPerSecond = 4.0 * 1024 * 1024;
constexpr double InputBurstBytes = 8.0 * 1024 * 1024;

// A reader whose unsent output passes the soft mark is behind: while any such reader is still
// reading (it took some of its output within LagWindowMs), no player's input is handled, so that
// senders slow down to what the readers take rather than the readers being dropped. A reader
// that took nothing for LagWindowMs no longer holds the others back.
constexpr std::size_t SoftMarkBytes = 64 * 1024;
constexpr std::int64_t LagWindowMs = 2000;

// A connection is ended as a reader that stopped when none of its waiting output was taken for
// NoProgressMs, or when its unsent output passes HardBoundBytes, which a reading player never
// reaches under the rule above. All unsent output of the server together is kept under
// TotalOutputBytes by ending the players furthest behind.
constexpr std::int64_t NoProgressMs = 10000;
constexpr std::size_t HardBoundBytes = 1024 * 1024;
constexpr std::size_t TotalOutputBytes = 256 * 1024 * 1024;

// Output past this is written at once rather than at the end of the pass.
constexpr std::size_t EarlyFlushBytes = 32 * 1024;

// After this much output memory is let go, the allocator is asked to return it to the system
// (at the next sweep, at most once a second).
// Only buffers of LargeBufferBytes or more count: small ones the allocator reuses at once.
constexpr std::size_t TrimAfterBytes = 16 * 1024 * 1024;
constexpr std::size_t LargeBufferBytes = 16 * 1024;

}  // namespace quellmark::limits
