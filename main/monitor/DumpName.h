#pragma once

#include <filesystem>

namespace quellmark {

// Whether a directory entry's name is that of a console dump: "condump*.txt" in any mix of
// upper and lower case, where * is any run of characters, the empty one included.
bool isDumpName(const std::filesystem::path &entry);

}  // namespace quellmark
