// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "CtlLink.h"

namespace quellmark::ctl {

// The end of a reply.
struct ReplyEnd
{
    enum Kind { Ok, Error, Lost } kind = Lost;
    std::string text;  // the status line's text, or why the connection was lost
};

// Sends the request line and reads the reply, handing each data line to onData (as it comes,
// so that a follower's lines show at once), until the status line.
ReplyEnd exchange(CtlLink &link, const std::string &request, const std::function<void(const std::string &)> &onData);

}  // namespace quellmark::ctl
