// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace quellmark {

// Where a welcome or settings text read from a file may end: a text goes to the players in
// frames of at most 1024 bytes, so anything bigger is a mistake (a wrong file, a device).
constexpr std::size_t MaxTextFileBytes = 64 * 1024;

// A welcome or settings text from the file at path (on Unix the file name's bytes, on Windows
// UTF-8), for the server's --welcome and --settings and for quellmark-ctl alike. Only a regular
// file qualifies: a FIFO would block until something writes to it, a device may never end. The
// file is opened without waiting and checked again once open, in case it was swapped in
// between, and at most one byte more than the bound is read. A zero byte ends a frame on the
// wire, so a text holding one is refused. False with the reason in reason: "cannot be read:
// ...", "a directory, not a file", "a FIFO, not a regular file", "a device, not a regular
// file", "not a regular file", "larger than 65536 bytes", "holds a zero byte (not a text in an
// 8-bit code page)".
bool readTextFile(const std::string &path, std::string &bytes, std::string &reason);

// The checks of a text that came from elsewhere (standard input): its size and its zero bytes.
bool checkText(const std::string &bytes, std::string &reason);

}  // namespace quellmark
