// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace quellmark {

// Standard error as the log writes it, one implementation per system (StandardErrorUnix.cpp,
// StandardErrorWindows.cpp). Whether it is the system journal is stderrIsJournal() (LogFormat.h),
// defined beside this.

// Writes every byte to standard error, waiting as long as it needs; false when it cannot be
// written at all (closed, or an error), and the bytes are lost. The bytes are UTF-8: a Windows
// console is given them as the characters they are.
bool writeToStandardError(const char *data, std::size_t size);

}  // namespace quellmark
