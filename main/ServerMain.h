#pragma once

#include <QtGlobal>

#include "ServerOptions.h"

namespace quellmark {

// Builds the window with its controls set from options and runs the event loop until the
// operator closes it, or SIGTERM or SIGINT ends the run as closing would. Every event of the
// relay is logged on standard error. A start-up error is shown in the error box instead, and
// the window never appears. Returns the process's exit code, which is always 0.
int runServer(const ServerOptions &options);

// The designed defaults, listening on port.
int runServer(quint16 port);

}  // namespace quellmark
