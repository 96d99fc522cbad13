// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ProbeNet.h"

namespace quellmark::probe {

struct ConnectResult
{
    Socket fd = NoSocket;  // a connected, non-blocking TCP socket, or NoSocket
    int exitCode = 0;  // an ExitCode when fd is NoSocket
    std::string error;  // why, when fd is NoSocket
};

// Resolves host and connects to the first of its addresses that accepts, within timeoutSeconds
// in all. A host that cannot be a host name or an IPv4 address is refused before any lookup.
ConnectResult connectToServer(const std::string &host, int port, double timeoutSeconds);

}  // namespace quellmark::probe
