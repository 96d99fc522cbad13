// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Ban.h"
#include "ReplyRows.h"

namespace quellmark {

// The rows of `bans`: the bans in force when the request came, one row each in the order they
// were set (RANGE, SINCE, UNTIL or "-", BY, REASON; BY and REASON escaped), each made as it goes
// out.
class BanRows : public ReplyRows
{
public:
    explicit BanRows(std::vector<Ban> bans)
        : bans_(std::move(bans))
    { }

    bool next(std::string &line, TurnPlayers &turn) override;
    std::string message() const override;

private:
    std::vector<Ban> bans_;
    std::size_t next_ = 0;
};

}  // namespace quellmark
