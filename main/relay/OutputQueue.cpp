// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputQueue.h"

namespace quellmark {

// Queues shared frames for one connection and tracks how far the socket has got through them.
// append adds at the back and may blank an older frame of the same kind, while pieces offers the
// unwritten parts without changing anything. Each send must then be reported through written, or
// the same bytes are offered again.
std::size_t OutputQueue::append(const SharedFrame &frame, FrameKind kind, bool collapse)
{
    std::size_t removed = 0;
    const int k = int(kind) - 1;
    if (k >= 0 && collapse && latest_[k] > 0) {
        // latest_ is one past the absolute slot: with base_ 10 and latest_ 13 the frame is slot
        // 12, at index 2. A slot below base_ is already gone.
        const std::uint64_t absolute = latest_[k] - 1;
        if (absolute >= base_) {
            const std::size_t at = std::size_t(absolute - base_);
            // The slot being written in part stays: its rest must still go out.
            if (at < slots_.size() && (at > head_ || (at == head_ && offset_ == 0)) && slots_[at].frame) {
                removed = slots_[at].frame.size();
                bytes_ -= removed;
                slots_[at].frame.reset();
            }
        }
    }
    slots_.push_back({frame, kind});
    bytes_ += frame.size();
    if (k >= 0)
        latest_[k] = base_ + slots_.size();
    return removed;
}

int OutputQueue::pieces(SendPiece *out, int max) const
{
    int count = 0;
    for (std::size_t i = head_; i < slots_.size() && count < max; ++i) {
        const SharedFrame &frame = slots_[i].frame;
        if (!frame)
            continue;
        const std::size_t skip = i == head_ ? offset_ : 0;
        out[count] = SendPiece{frame.data() + skip, frame.size() - skip};
        ++count;
    }
    return count;
}

void OutputQueue::written(std::size_t count)
{
    bytes_ -= count;
    while (head_ < slots_.size()) {
        Slot &slot = slots_[head_];
        if (!slot.frame) {
            ++head_;
            offset_ = 0;
            continue;
        }
        // With a 100-byte head at offset 40, a count of 70 finishes the 60 left and leaves offset_
        // at 10 in the next frame.
        const std::size_t left = slot.frame.size() - offset_;
        if (count < left) {
            offset_ += count;
            break;
        }
        count -= left;
        slot.frame.reset();
        ++head_;
        offset_ = 0;
    }
    dropWritten();
}

void OutputQueue::dropWritten()
{
    if (head_ == slots_.size()) {
        base_ += slots_.size();
        slots_.clear();
        head_ = 0;
        if (slots_.capacity() > keptSlots_)
            std::vector<Slot>().swap(slots_);
    } else if (head_ >= compactSlots_ && head_ * 2 >= slots_.size()) {
        // Waiting until half the slots are done means no more slots are moved than removed.
        slots_.erase(slots_.begin(), slots_.begin() + std::ptrdiff_t(head_));
        base_ += head_;
        head_ = 0;
    }
}

void OutputQueue::clear()
{
    // Moving base_ past the dropped slots keeps append from matching old latest_ entries to new
    // frames.
    base_ += slots_.size();
    std::vector<Slot>().swap(slots_);
    head_ = 0;
    offset_ = 0;
    bytes_ = 0;
}

}  // namespace quellmark
