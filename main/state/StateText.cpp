// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateText.h"

#include "ControlProtocol.h"

namespace quellmark {

// Escapes and unescapes fields through the control protocol's functions, and cuts a text into
// lines for its readers.
std::string escapeStateText(std::string_view bytes, bool asciiOnly)
{
    return control::escapeText(bytes, asciiOnly);
}

std::optional<std::string> unescapeStateText(std::string_view text)
{
    std::string error;
    return control::unescapeText(text, &error);
}

std::string_view takeStateLine(std::string_view &text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // "a\nb" gives "a" and leaves "b", then gives "b" and leaves nothing; a closing line feed adds
    // no empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

}  // namespace quellmark
