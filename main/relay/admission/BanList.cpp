// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanList.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace quellmark {

// The returned reference points into bans_ and can go stale as soon as a later call changes the
// vector.
const Ban &BanList::set(Ban ban)
{
    for (Ban &kept : bans_)
        if (kept.range == ban.range) {
            // The new ban takes the old one's place in the order instead of moving to the end.
            kept = std::move(ban);
            return kept;
        }
    bans_.push_back(std::move(ban));
    return bans_.back();
}

bool BanList::lift(const AddressRange &range)
{
    const auto at = std::find_if(bans_.begin(), bans_.end(), [&](const Ban &ban) { return ban.range == range; });
    if (at == bans_.end())
        return false;
    bans_.erase(at);
    return true;
}

const Ban *BanList::covering(std::string_view address, std::int64_t nowMs) const
{
    const std::optional<AddressRange> single = AddressRange::parse(address);
    return single && single->isSingleAddress() ? covering(*single, nowMs) : nullptr;
}

const Ban *BanList::covering(const AddressRange &range, std::int64_t nowMs) const
{
    const Ban *narrowest = nullptr;
    // A lapsed ban is passed over even before lapse() removes it, so a wider one can still apply.
    // Of a /16 and a /24 that both cover the range, the /24 wins, as 24 > 16.
    for (const Ban &ban : bans_)
        if (!ban.lapsedAt(nowMs) && ban.range.contains(range)
            && (!narrowest || ban.range.prefix() > narrowest->range.prefix()))
            narrowest = &ban;
    return narrowest;
}

// Takes no clock: a lapsed ban is still found until lapse() removes it.
const Ban *BanList::on(const AddressRange &range) const
{
    for (const Ban &ban : bans_)
        if (ban.range == range)
            return &ban;
    return nullptr;
}

std::vector<Ban> BanList::lapse(std::int64_t nowMs)
{
    std::vector<Ban> lapsed;
    // Both groups keep their order; the lapsed ones end up at the tail and are moved out before
    // the erase destroys them.
    const auto kept =
        std::stable_partition(bans_.begin(), bans_.end(), [&](const Ban &ban) { return !ban.lapsedAt(nowMs); });
    std::move(kept, bans_.end(), std::back_inserter(lapsed));
    bans_.erase(kept, bans_.end());
    return lapsed;
}

std::int64_t BanList::nextLapseMs() const
{
    std::int64_t next = 0;
    // A ban already past its time counts too, so the result can lie before the present until
    // lapse() has run.
    for (const Ban &ban : bans_)
        if (ban.untilMs != 0 && (next == 0 || ban.untilMs < next))
            next = ban.untilMs;
    return next;
}

}  // namespace quellmark
