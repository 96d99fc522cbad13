// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LoadOptions.h"

namespace quellmark::load {

// Control clients beside a watch run: each connects to the control socket and keeps a number of
// requests under way for --seconds, reading every reply as fast as it comes. Prints the replies
// completed and the clients the server refused or ended. Returns 0 when every client got in
// and stayed, 1 otherwise.
int runControlHammer(const LoadOptions &options);

}  // namespace quellmark::load
