// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quellmark {

struct Ban;

// The line a connection turned away by a ban gets, in the players' code page and cut as a
// broadcast is: "You are banned from this server: spamming", with "for another 55 min" for a
// ban that ends by itself.
std::string bannedLine(const Ban &ban, std::int64_t nowMs, bool utf8);

// The line the connection one too many from its address gets.
std::string tooManyLine(std::size_t most);

// What the log says of a ban: "banned: 192.0.2.0/24 until lifted, set by the operator: spamming";
// its end in local time, as the log's own.
QString banNote(const Ban &ban);

}  // namespace quellmark
