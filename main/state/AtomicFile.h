// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quellmark {

// Paths and errors are plain (SystemChecks.h's plainPath and plainText: the name's bytes on Unix,
// UTF-8 on Windows).
//
// Replaces the file at path with bytes so that whoever reads it, the server after a crash or a
// power cut included, finds the old contents or the new ones whole, never a part: the bytes go
// to a temporary file beside it (path + ".new"; on Unix mode 0600, on Windows with the access list
// the directory gives its files), which is flushed to the disk and renamed over the file; then
// the rename is made to last (Unix: the directory is flushed; Windows: the move is written
// through). False with the reason in error; the old file is then left as it was.
bool replaceFileAtomically(const std::string &path, std::string_view bytes, std::string &error);

// Removes the file at path, and flushes its directory (on Unix; Windows has no such flush, its
// file system's journal keeps the removal); a file that is not there is no error.
bool removeFileDurably(const std::string &path, std::string &error);

}  // namespace quellmark
