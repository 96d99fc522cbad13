// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TeamRelay.h"

namespace quellmark {

// One pass of work. Passes may nest (an operator action inside a handler); the outermost one
// ends connections that failed and writes every connection's output once.
class TeamRelay::Pass
{
public:
    explicit Pass(TeamRelay &relay)
        : relay_(relay)
    {
        ++relay_.passDepth_;
    }
    ~Pass()
    {
        if (--relay_.passDepth_ == 0)
            relay_.endPass();
    }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

private:
    TeamRelay &relay_;
};

}  // namespace quellmark
