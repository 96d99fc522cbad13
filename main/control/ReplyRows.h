// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "TurnPlayers.h"

namespace quellmark {

// The data lines of a long reply, made a few at a time as the client takes them, so that a
// request formats no more than it sends in a turn and holds no reply of its own in full.
class ReplyRows
{
public:
    virtual ~ReplyRows() = default;
    // The next data line, without its prefix, into line; false when there are no more.
    virtual bool next(std::string &line, TurnPlayers &turn) = 0;
    // The text of the status line once the rows are done; empty: none.
    virtual std::string message() const { return std::string(); }
};

}  // namespace quellmark
