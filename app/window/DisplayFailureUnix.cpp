// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayFailure.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace quellmark {

namespace {

// quellmark-server's path, handed over by it (WindowProgramUnix.cpp), and this program's
// arguments with --headless: what runs the server without the window.
std::string headlessProgram;
std::vector<char *> headlessArguments;

}  // namespace

void prepareForDisplayFailure(int argc, char **argv)
{
    // Read once and removed, so that nothing this program starts inherits it.
    if (const char *program = std::getenv("QUELLMARK_SERVER_PROGRAM")) {
        headlessProgram = program;
        ::unsetenv("QUELLMARK_SERVER_PROGRAM");
    }
    headlessArguments.assign(argv, argv + argc);
    headlessArguments.insert(headlessArguments.begin() + (argc > 0 ? 1 : 0), const_cast<char *>("--headless"));
    headlessArguments.push_back(nullptr);
}

void runWithoutDisplay()
{
    std::fprintf(stderr, "quellmark-server: the window cannot open its display: running without the window\n");
    std::fflush(stderr);
    if (!headlessProgram.empty()) {
        ::execv(headlessProgram.c_str(), headlessArguments.data());
        std::fprintf(stderr, "quellmark-server: cannot start %s: %s\n", headlessProgram.c_str(), std::strerror(errno));
    } else {
        std::fprintf(stderr, "quellmark-server: start quellmark-server, not the window program, or use --headless\n");
    }
    std::_Exit(1);
}

}  // namespace quellmark
