// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quellmark {

// What the window program does when Qt cannot open its display, one implementation per system
// (DisplayFailureUnix.cpp, DisplayFailureWindows.cpp).
//
// Unix: quellmark-server hands over its own path (QUELLMARK_SERVER_PROGRAM) when it starts the
// window program; with it, the server runs on without the window, as it does when there is no
// display at all: quellmark-server takes this process over again, with --headless.
// Windows: the desktop is always there; a platform that fails is reported, and the program ends.

// Takes note of the arguments and of the server program handed over, before the application
// object is made.
void prepareForDisplayFailure(int argc, char **argv);

// Says so on standard error and runs the server without the window, or ends the program.
[[noreturn]] void runWithoutDisplay();

}  // namespace quellmark
