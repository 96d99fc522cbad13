// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quellmark {

// Replaces the file at path with bytes so that whoever reads it, the server after a crash or a
// power cut included, finds the old contents or the new ones whole, never a part: the bytes go
// to a temporary file beside it (path + ".new", mode 0600), which is flushed to the disk and
// renamed over the file; then the directory is flushed, so that the rename itself lasts. False
// with the reason in error; the old file is then left as it was.
bool replaceFileAtomically(const std::string &path, std::string_view bytes, std::string &error);

// Removes the file at path, and flushes its directory; a file that is not there is no error.
bool removeFileDurably(const std::string &path, std::string &error);

}  // namespace quellmark
