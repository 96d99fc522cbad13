// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quellmark {

// The window program, one implementation per system (WindowProgramUnix.cpp, ...Windows.cpp).

// Whether the window could open: on Unix a display is named (DISPLAY, WAYLAND_DISPLAY, or a Qt
// platform in QT_QPA_PLATFORM); Windows always has its desktop.
bool displayAvailable();

// Unix: replaces this process with the window program (quellmark-server-window), with the same
// arguments, argv[0] included; argv ends with a null pointer. The process keeps its id, so
// signals and a parent waiting for it reach the window program. Returns only when the program
// cannot be started, with the exit code for that (the reason is on standard error).
// Windows: starts quellmark-server-window.exe beside this program with the same arguments and
// standard handles, waits for it and returns its exit code; the window program ends with this
// one, should this one be ended first.
// Needs a QCoreApplication to find the program.
int execWindowProgram(char *const argv[]);

}  // namespace quellmark
