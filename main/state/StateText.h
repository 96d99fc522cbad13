// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// The escapes of a text in the files of the state directory, so that each field of a line
// stays on its line and between its separators: a backslash, tab, CR and LF are written \\, \t,
// \r and \n, every other control byte and DEL \xNN (lowercase hex), and with asciiOnly every
// byte from 0x80 as well; the other bytes stay as they are.
std::string escapeStateText(std::string_view bytes, bool asciiOnly);

// The bytes of an escaped text, or nullopt when a backslash starts no escape of the above.
std::optional<std::string> unescapeStateText(std::string_view text);

// The next line of text, without its line feed, taken off the front of text.
std::string_view takeStateLine(std::string_view &text);

}  // namespace quellmark
