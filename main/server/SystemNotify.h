// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quellmark {

// Tells the service manager about the service's state: sends `state` ("READY=1", "RELOADING=1",
// "STOPPING=1", "STATUS=...", newline-separated assignments) as one datagram to the socket
// named in $NOTIFY_SOCKET, which systemd sets for a unit of Type=notify. A name starting with
// '@' is in Linux's abstract namespace. Never blocks: a datagram the socket cannot take at once
// is dropped. True when it was sent; false when there is no such socket (not run by systemd,
// or by one that does not listen) or sending failed.
bool notifySystemd(std::string_view state);

}  // namespace quellmark
