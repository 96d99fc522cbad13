// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellmark::load {

// Tells when the names of all players have reached everybody. Each player sends the chat line
// "named" right after its name, in the same write. The server handles one player's frames in
// order, so when that line reaches somebody, the name before it was handled and the list it made
// is queued ahead of it, or replaced there by a newer one. A player has settled when it got the
// line from all players. The lists themselves cannot tell: a list of more than about 55 players
// is cut to one frame, and a reader that falls behind gets the newest list instead of every one.
class NamingSettle
{
public:
    explicit NamingSettle(int players)
        : players_(players)
        , seen_(std::size_t(players), 0)
    { }

    // What player index writes: its name "pINDEX" and the line.
    static std::string frames(int index);
    // Whether a chat line's text after "Name:" is the line.
    static bool isNamedLine(std::string_view body) { return body == Line; }

    // receiver got the line; true when this settles it.
    bool seen(int receiver)
    {
        int &count = seen_[std::size_t(receiver)];
        return count < players_ && ++count == players_;
    }

private:
    static constexpr std::string_view Line = "named";
    int players_;
    std::vector<int> seen_;
};

}  // namespace quellmark::load
