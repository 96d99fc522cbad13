// SPDX-License-Identifier: GPL-3.0-or-later
// The checks every text for the players passes, wherever it came from; reading a file is the
// system's (TextFileUnix.cpp, TextFileWindows.cpp).
#include "TextFile.h"

namespace quellmark {

bool checkText(const std::string &bytes, std::string &reason)
{
    if (bytes.size() > MaxTextFileBytes) {
        reason = "larger than " + std::to_string(MaxTextFileBytes) + " bytes";
        return false;
    }
    if (bytes.find('\0') != std::string::npos) {
        reason = "holds a zero byte (not a text in an 8-bit code page)";
        return false;
    }
    return true;
}

}  // namespace quellmark
