// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ban.h"

namespace quellmark {

// The bans as a server keeps them in its state directory: a small text file, one ban a line,
// its fields separated by tabs: the address or range, since, until ("-" for until lifted), who
// set it, and the reason. Times are UTC in ISO 8601 ("2026-12-15T20:15:09Z"), so that the file
// reads the same in any time zone. In the two texts a backslash, tab, CR and LF are written \\,
// \t, \r and \n, and every other control byte \xNN. A line starting with "#" is a comment.
std::string formatBanFile(const std::vector<Ban> &bans);

struct BanFileContents
{
    std::vector<Ban> bans;
    std::vector<std::string> problems;  // "line 3: ...", one for each line passed over
};
// Reads what formatBanFile wrote. A line that does not read as a ban is passed over and named in
// problems; the others are kept. The reasons for the players are left empty.
BanFileContents parseBanFile(std::string_view text);

// A time as the file writes it, to the second, and back; nullopt for any other text.
std::string utcText(std::int64_t msSinceEpoch);
std::optional<std::int64_t> parseUtcText(std::string_view text);

}  // namespace quellmark
