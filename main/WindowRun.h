// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServerOptions.h"

namespace quellmark {

// Builds the server from options and its window, and runs the event loop until the operator
// closes the window, or SIGTERM or SIGINT ends the run as closing would. Every event of the
// relay is logged on standard error. A start-up error is shown in the error box instead, and
// the window never appears. Returns the process's exit code, which is always 0.
int runServer(const ServerOptions &options);

}  // namespace quellmark
