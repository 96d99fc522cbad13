// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerRegistry.h"

#include "Frame.h"

namespace quellmark {

std::string playerLine(std::string_view name, std::string_view address, bool utf8)
{
    name = cutText(name, MaxShownNameBytes, utf8);
    std::string line;
    line.reserve(name.size() + address.size() + 3);
    for (const char c : name)
        line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    line += " (";
    line += address;
    line += ')';
    return line;
}

}  // namespace quellmark
