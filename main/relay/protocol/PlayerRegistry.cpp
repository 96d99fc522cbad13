// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerRegistry.h"

#include "Frame.h"

namespace quellmark {

// Builds one player list line: the name is cut first and blanked after, then the address is
// appended as it is.
std::string shownName(std::string_view name, bool utf8)
{
    std::string shown;
    appendBlanked(shown, cutText(name, MaxShownNameBytes, utf8));
    return shown;
}

std::string playerLine(std::string_view name, std::string_view address, bool utf8)
{
    std::string line = shownName(name, utf8);
    // The 3 is " (" and ")".
    line.reserve(line.size() + address.size() + 3);
    line += " (";
    line += address;
    line += ')';
    return line;
}

}  // namespace quellmark
