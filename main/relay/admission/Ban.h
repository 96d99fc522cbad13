// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "AddressRange.h"

namespace quellmark {

// One ban: the addresses it covers, when it was set and until when it holds, why and by whom.
// Times are milliseconds since 1970-01-01 UTC on the wall clock, so that a ban kept in a file
// means the same after a restart.
struct Ban
{
    AddressRange range;
    std::int64_t sinceMs = 0;
    std::int64_t untilMs = 0;  // 0: until it is lifted
    std::string reason;  // UTF-8, as the operator gave it; may be empty
    std::string by;  // UTF-8: who set it ("the operator", "quellmark-ctl (user alice)")
    // The reason as the refused player's frame carries it, in the players' code page.
    std::string reasonForPlayers;

    bool lapsedAt(std::int64_t nowMs) const { return untilMs != 0 && nowMs >= untilMs; }
};

}  // namespace quellmark
