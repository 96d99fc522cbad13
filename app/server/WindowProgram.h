// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quellmark {

// Replaces this process with the window program (quellmark-server-window), with the same
// arguments, argv[0] included; argv ends with a null pointer. The process keeps its id, so signals and a parent
// waiting for it reach the window program. Needs a QCoreApplication to find the program. Returns
// only when the program cannot be started, with the exit code for that (the reason is on
// standard error).
int execWindowProgram(char *const argv[]);

}  // namespace quellmark
