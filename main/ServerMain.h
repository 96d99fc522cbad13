#pragma once

#include <QtGlobal>

namespace quellmark {

// Builds the window listening on port and runs the event loop until the operator closes it.
// A start-up error is shown in the error box instead, and the window never appears.
// Returns the process's exit code, which is always 0.
int runServer(quint16 port);

}  // namespace quellmark
