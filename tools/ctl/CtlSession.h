// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace quellmark::ctl {

// Connects to the control socket at path. Returns the descriptor, or -1 with a one-line reason
// in error (with a hint for the usual causes).
int connectToControl(const std::string &path, std::string &error);

// The end of a reply.
struct ReplyEnd
{
    enum Kind { Ok, Error, Lost } kind = Lost;
    std::string text;  // the status line's text, or why the connection was lost
};

// Sends the request line and reads the reply, handing each data line to onData (as it comes,
// so that a follower's lines show at once), until the status line.
ReplyEnd exchange(int descriptor, const std::string &request, const std::function<void(const std::string &)> &onData);

}  // namespace quellmark::ctl
