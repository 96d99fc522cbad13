// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quellmark {

// Writes a console dump of about megabytes MB (10^6 bytes) of game console lines with CR LF
// line ends and a few accept lines among them. Returns the host of the last accept line, which
// stands at about nine tenths of the file, or an empty string when the file could not be written.
std::string makeConsoleDump(const std::filesystem::path &file, std::size_t megabytes);

}  // namespace quellmark
