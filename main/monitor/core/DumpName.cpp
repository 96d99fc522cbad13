// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpName.h"

#include <string_view>

namespace quellmark {

namespace {

// ASCII letters only: the pattern has no other letters, and the system's case rules for the
// rest of a name do not matter to it.
template <typename NativeChar> bool sameIgnoringCase(std::basic_string_view<NativeChar> text, std::string_view pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        NativeChar c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<NativeChar>(c - 'A' + 'a');
        if (c != static_cast<NativeChar>(pattern[i]))
            return false;
    }
    return true;
}

template <typename NativeChar> bool matchesDumpPattern(std::basic_string_view<NativeChar> name)
{
    constexpr std::string_view head = "condump";
    constexpr std::string_view tail = ".txt";
    return name.size() >= head.size() + tail.size() && sameIgnoringCase(name.substr(0, head.size()), head)
        && sameIgnoringCase(name.substr(name.size() - tail.size()), tail);
}

}  // namespace

bool isDumpName(const std::filesystem::path &entry)
{
    const std::filesystem::path::string_type name = entry.filename().native();
    return matchesDumpPattern(std::basic_string_view<std::filesystem::path::value_type>(name));
}

bool isDumpFileName(std::string_view name)
{
    return matchesDumpPattern(name);
}

}  // namespace quellmark
