// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlRefusals.h"

#include <algorithm>

namespace quellmark {

bool ControlRefusals::refused(const Peer &peer, const std::string &who, const std::string &reason, std::int64_t nowMs)
{
    // A window that has ended is settled by due(); until then it still counts.
    const auto open = std::find_if(windows_.begin(), windows_.end(), [&](const Window &w) { return w.peer == peer; });
    // A peer has at most one window, and refusals with an empty peer all share one.
    if (open != windows_.end()) {
        ++open->count;
        open->who = who;
        open->reason = reason;
        return false;
    }
    // The count starts at 0 because the caller logs this refusal itself; due() then reports only
    // later ones.
    windows_.push_back(Window{peer, nowMs + windowMs_, 0, who, reason});
    return true;
}

std::vector<ControlRefusals::Count> ControlRefusals::due(std::int64_t nowMs)
{
    std::vector<Count> counts;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->endsMs > nowMs) {
            ++it;
            continue;
        }
        if (it->count == 0) {
            it = windows_.erase(it);
            continue;
        }
        counts.push_back(Count{it->peer, it->count, it->who, it->reason});
        it->count = 0;
        // Runs from nowMs, not from the old end: with a window of 1000, one that ended at 5000 and
        // is settled at 5300 next ends at 6300.
        it->endsMs = nowMs + windowMs_;
        ++it;
    }
    return counts;
}

std::int64_t ControlRefusals::nextDueMs() const
{
    // All windows are scanned, since a renewed one keeps its place and the vector is not sorted by
    // end.
    std::int64_t next = -1;
    for (const Window &window : windows_)
        if (next < 0 || window.endsMs < next)
            next = window.endsMs;
    return next;
}

}  // namespace quellmark
