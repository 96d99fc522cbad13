// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LoadOptions.h"

namespace quellmark::load {

// A crowd of readers beside a watch run: N players connect (unnamed: they change nobody's list),
// read everything that comes for --seconds, and go. Prints how many got in, how many the server
// ended, and what they read. Returns 0 when all got in and none was ended, 1 otherwise, 3 when
// the host is not one this program talks to.
int runReaders(const LoadOptions &options);

}  // namespace quellmark::load
