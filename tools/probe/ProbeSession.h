// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProbeNet.h"
#include "ProbeOptions.h"

namespace quellmark::probe {

// Talks to the server over the connected socket fd: sends the name and the chat lines, prints
// what arrives, and ends as the options say. Returns the process's exit code.
int runProbeSession(Socket fd, const ProbeOptions &options, bool readStdin);

}  // namespace quellmark::probe
