/*
 * Formats a player as "name (address)" on one line.
 */
#include "PlayerRegistry.h"

namespace quellmark {

std::string playerLine(std::string_view name, std::string_view address)
{
    std::string line;
    line.reserve(name.size() + address.size() + 3);
    // Comparing as unsigned keeps bytes from 0x80 up from turning into blanks.
    for (const char c : name)
        line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    line += " (";
    line += address;
    line += ')';
    return line;
}

}  // namespace quellmark
