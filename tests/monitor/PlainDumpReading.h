// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The dump text rules applied one byte at a time: the measure the line scanner, which takes a
// line at a time, is held against.
#include <optional>
#include <string>
#include <string_view>

#include "DumpLineScanner.h"
#include "DumpReader.h"

namespace quellmark::test {

inline HostSearch plainReading(std::string_view content)
{
    HostSearch result;
    std::string line;
    const auto examine = [&] {
        if (std::optional<std::string> host = hostFromLine(std::string_view(line).substr(0, line.find('\0')))) {
            result.found = true;
            result.host = *host;
        }
    };
    for (const char c : content) {
        if (c == '\x1A')
            break;
        if (c == '\r')
            continue;
        if (c == '\n') {
            examine();
            line.clear();
        } else if (line.size() == MaxDumpLine) {
            examine();
            return result;
        } else {
            line += c;
        }
    }
    examine();
    return result;
}

}  // namespace quellmark::test
