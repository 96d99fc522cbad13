// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServerOptions.h"

namespace quellmark {

// Exit code of a run without the window whose start failed (the port taken, say): not 0, so
// that a service manager sees the failure and may start the server again.
constexpr int HeadlessStartFailed = 1;
// Exit code of a run whose configuration cannot work (a control group that does not exist, a
// control path that is no socket, the socket systemd handed over): the same as a wrong option,
// which a service manager does not retry.
constexpr int HeadlessConfigurationError = 2;

// Runs the server without its window until SIGTERM or SIGINT; SIGHUP reloads the text files.
// Needs a QCoreApplication. Returns the exit code: 0 after a signal, HeadlessStartFailed or
// HeadlessConfigurationError when the start failed (the reason is on standard error).
int runHeadless(const ServerOptions &options);

}  // namespace quellmark
