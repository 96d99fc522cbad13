// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace quellmark {

// A request's argument read word by word, as the control commands read it.

// A decimal number that is the whole of text, at most 20 digits; false leaves number unspecified.
template <typename Number> bool parseNumber(std::string_view text, Number *number)
{
    if (text.empty() || text.size() > 20)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
    return error == std::errc() && end == text.data() + text.size();
}

// The next blank-separated word of text, taken off its front.
inline std::string_view takeWord(std::string_view &text)
{
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    return word;
}

}  // namespace quellmark
