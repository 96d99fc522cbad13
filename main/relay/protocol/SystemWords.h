// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quellmark {

// Windows: the system's own words for a GetLastError or Winsock number, in the user's language
// and UTF-8, without the trailing blanks, line breaks and periods; empty when it has none. (The
// Unix files take strerror's words as they come.)
std::string systemWords(unsigned long error);

// The same, or "error N" when the system has no words for it.
std::string systemText(unsigned long error);

}  // namespace quellmark
