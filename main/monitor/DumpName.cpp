#include "monitor/DumpName.h"

#include <string_view>

namespace quellmark {

namespace {

using NativeChar = std::filesystem::path::value_type;
using NativeView = std::basic_string_view<NativeChar>;

// ASCII letters only: the pattern has no other letters, and the system's case rules for the
// rest of a name do not matter to it.
bool sameIgnoringCase(NativeView text, std::string_view pattern)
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

}  // namespace

bool isDumpName(const std::filesystem::path &entry)
{
    constexpr std::string_view head = "condump";
    constexpr std::string_view tail = ".txt";
    const std::filesystem::path::string_type name = entry.filename().native();
    const NativeView view(name);
    return view.size() >= head.size() + tail.size()
        && sameIgnoringCase(view.substr(0, head.size()), head)
        && sameIgnoringCase(view.substr(view.size() - tail.size()), tail);
}

}  // namespace quellmark
