// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayFailure.h"

#include <cstdio>
#include <cstdlib>

namespace quellmark {

// Nothing needs noting in advance here, since a display failure only prints a message and ends the
// process with exit code 1.
void prepareForDisplayFailure(int, char **) { }

void runWithoutDisplay()
{
    std::fprintf(stderr,
                 "quellmark-server: the window cannot open its display; quellmark-server --headless runs "
                 "without it\n");
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace quellmark
