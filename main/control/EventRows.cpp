// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventRows.h"

#include <algorithm>

#include "EventLog.h"
#include "Utf8.h"

namespace quellmark {

// Moves the cursor past entries no longer held, then turns one entry into a line; at the end the
// cursor stays for a later call.
bool EventRows::next(std::string &line, TurnPlayers &)
{
    next_ = std::max(next_, log_.firstNumber());
    if (next_ >= std::min(end_, log_.firstNumber() + log_.entries().size()))
        return false;
    line = utf8(logLine(log_.entries()[std::size_t(next_ - log_.firstNumber())]));
    ++next_;
    return true;
}

}  // namespace quellmark
