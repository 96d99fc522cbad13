// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemSocket.h"

namespace quellmark {

// One socket as Readiness watches it. It lives in the record of whoever owns the socket (a
// player's record, the listening socket's holder) and is all there is of the watch: the
// back-ends keep no table of their own beside it, and an event hands back this very object.
struct SocketWatch
{
    SocketHandle descriptor = NoSocket;
    void *owner = nullptr;  // the record it belongs to, for whoever handles its events
    bool reading = false;  // watched for data, the peer's close or an error
    bool writing = false;  // watched for room to write
    void *backEnd = nullptr;  // what the back-end keeps for this socket, if anything (its notifiers)
};

}  // namespace quellmark
