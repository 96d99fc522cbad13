// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>

namespace quellmark {

// A time as the replies give times: ISO 8601, local, with the offset from UTC
// ("2026-03-01T18:05:09+01:00").
std::string replyTime(const QDateTime &when);
std::string replyTime(std::int64_t msSinceEpoch);

}  // namespace quellmark
