// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Ban.h"

namespace quellmark {

// The bans in force, in the order they were set. At most one ban per range: setting a range
// again replaces its ban. The clock is handed in: a ban whose time is up counts no more, and
// lapse() takes it out.
class BanList
{
public:
    // Sets ban, replacing the one on the same range; returns the ban as kept.
    const Ban &set(Ban ban);
    // Lifts the ban on exactly range; false when there is none.
    bool lift(const AddressRange &range);

    // The ban that covers a player's address at nowMs, or nullptr: the narrowest one, whose
    // reason is the most particular.
    const Ban *covering(std::string_view address, std::int64_t nowMs) const;
    const Ban *covering(const AddressRange &range, std::int64_t nowMs) const;
    // The ban on exactly range, or nullptr.
    const Ban *on(const AddressRange &range) const;

    // Takes out the bans whose time is up at nowMs and returns them.
    std::vector<Ban> lapse(std::int64_t nowMs);
    // When the next ban's time is up; 0 when no ban ends by itself.
    std::int64_t nextLapseMs() const;

    const std::vector<Ban> &bans() const { return bans_; }
    bool empty() const { return bans_.empty(); }
    void clear() { bans_.clear(); }

private:
    std::vector<Ban> bans_;
};

}  // namespace quellmark
