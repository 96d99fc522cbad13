// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RelayLimits.h"
#include "SharedFrame.h"
#include "SystemSocket.h"

namespace quellmark {

// Frames of a kind that a later frame of the same kind replaces: the newest is all that counts.
enum class FrameKind { Other, PlayerList, GameStatus, Settings };
constexpr int CollapsingKinds = 3;

// The kind of a frame by its letter: only the newest player list, game status and settings
// count for a reader that is behind. Chat, broadcasts, the game host and the greeting are never
// replaced.
constexpr FrameKind frameKindOf(char letter)
{
    return letter == 'u' ? FrameKind::PlayerList
        : letter == 'g'  ? FrameKind::GameStatus
        : letter == 's'  ? FrameKind::Settings
                         : FrameKind::Other;
}

// What waits to be written to one player: references to shared frames, in order, and how much
// of the first one is written. A frame that a newer one of its kind replaced is left as an empty
// slot and skipped.
class OutputQueue
{
public:
    // Keeps its slots as limits' keptSlots and compactSlots say.
    explicit OutputQueue(const RelayLimits &limits = RelayLimits())
        : keptSlots_(std::uint32_t(limits.keptSlots))
        , compactSlots_(std::uint32_t(limits.compactSlots))
    { }

    std::size_t bytes() const { return bytes_; }
    bool empty() const { return bytes_ == 0; }

    // Appends frame. With collapse, a frame of the same kind still waiting unwritten (not even in
    // part) is removed first. Returns the bytes removed that way.
    std::size_t append(const SharedFrame &frame, FrameKind kind, bool collapse);

    // The pieces to write next, at most max of them; returns how many.
    int pieces(SendPiece *out, int max) const;
    // count bytes were written.
    void written(std::size_t count);

    void clear();

private:
    struct Slot
    {
        SharedFrame frame;  // null once replaced
        FrameKind kind;
    };
    void dropWritten();

    std::vector<Slot> slots_;
    std::size_t head_ = 0;  // the first slot not written entirely
    std::size_t offset_ = 0;  // bytes of it written
    std::size_t bytes_ = 0;  // unwritten bytes in all
    std::uint64_t base_ = 0;  // slots removed from the front of slots_ so far
    std::uint64_t latest_[CollapsingKinds] = {};  // 1 + absolute slot of the newest of each kind, 0: none
    std::uint32_t keptSlots_;
    std::uint32_t compactSlots_;
};

}  // namespace quellmark
