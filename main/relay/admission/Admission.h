// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "BanList.h"

namespace quellmark {

// Whether a new connection may join: not when a ban covers its address, nor when its address
// already has as many players as the bound allows. The relay asks as it accepts each connection,
// before the connection enters Clients; the clock is handed in.
class Admission
{
public:
    struct Verdict
    {
        enum class Kind { Admitted, Banned, TooManyFromAddress };
        Kind kind = Kind::Admitted;
        const Ban *ban = nullptr;  // Banned: the ban that covers the address
    };

    BanList &bans() { return bans_; }
    const BanList &bans() const { return bans_; }

    // How many players one address may have at once; 0: any number (a team behind one router
    // shares its address).
    void setMaxPerAddress(std::size_t most) { maxPerAddress_ = most; }
    std::size_t maxPerAddress() const { return maxPerAddress_; }

    // address: the newcomer's, as the relay shows it; fromAddress: how many players of that
    // address are connected already.
    Verdict admit(std::string_view address, std::size_t fromAddress, std::int64_t nowMs) const;

private:
    BanList bans_;
    std::size_t maxPerAddress_ = 0;
};

}  // namespace quellmark
