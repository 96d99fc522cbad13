// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "ReplyRows.h"

namespace quellmark {

class EventLog;

// The rows of `events`: the log's entries from the one numbered first up to the one before end,
// each made as it goes out; with end at ToTheEnd, up to whatever the log holds when the rows
// catch up with it (a follower then gets each new line as it comes). Entries the log let go
// meanwhile (it keeps a bounded number) are passed over.
class EventRows : public ReplyRows
{
public:
    static constexpr std::uint64_t ToTheEnd = UINT64_MAX;

    EventRows(const EventLog &log, std::uint64_t first, std::uint64_t end)
        : log_(log)
        , next_(first)
        , end_(end)
    { }

    bool next(std::string &line, TurnPlayers &turn) override;

private:
    const EventLog &log_;
    std::uint64_t next_;
    std::uint64_t end_;
};

}  // namespace quellmark
