// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// The longest ban that ends by itself: ten years. Longer is "until lifted".
constexpr std::int64_t MaxBanDurationMs = 10LL * 366 * 24 * 3600 * 1000;

// How long a ban lasts, as an operator writes it: numbers with a unit each, written together:
// "90s", "15m" (or "15min"), "1h", "1d", "2w", "1h30m". nullopt for anything else, for no time at
// all, and for more than MaxBanDurationMs.
std::optional<std::int64_t> parseBanDuration(std::string_view text);

// A time span for people, rounded up to whole minutes from a minute on and given in its two
// largest units: "45 s", "15 min", "1 h 30 min", "2 days 3 h".
std::string describeDuration(std::int64_t ms);

}  // namespace quellmark
