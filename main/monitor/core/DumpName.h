// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string_view>

namespace quellmark {

// Whether a directory entry's name is that of a console dump: "condump*.txt" in any mix of
// upper and lower case, where * is any run of characters, the empty one included.
bool isDumpName(const std::filesystem::path &entry);

// The same for a bare file name as the system's directory listing gives it (no directory part).
bool isDumpFileName(std::string_view name);

}  // namespace quellmark
