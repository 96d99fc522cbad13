// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanDuration.h"

namespace quellmark {

// Sums number-and-unit pairs until the text ends, so their order doesn't matter: "1h30m" and
// "30m1h" both give 3600000 + 1800000 = 5400000. Blanks, signs and capitals fit neither scan and
// yield nullopt.
std::optional<std::int64_t> parseBanDuration(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t total = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::int64_t number = 0;
        const std::size_t start = at;
        // At most seven digits are read, which keeps number * unitMs far inside 64 bits; an eighth
        // digit leaves the unit empty, and the text is refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 7)
            number = number * 10 + (text[at++] - '0');
        if (at == start)
            return std::nullopt;
        const std::size_t unitStart = at;
        while (at < text.size() && text[at] >= 'a' && text[at] <= 'z')
            ++at;
        const std::string_view unit = text.substr(unitStart, at - unitStart);
        std::int64_t unitMs = 0;
        if (unit == "s")
            unitMs = 1000;
        else if (unit == "m" || unit == "min")
            unitMs = 60 * 1000;
        else if (unit == "h")
            unitMs = 3600 * 1000;
        else if (unit == "d")
            unitMs = 24 * 3600 * 1000;
        else if (unit == "w")
            unitMs = 7 * 24 * 3600 * 1000;
        else
            return std::nullopt;
        total += number * unitMs;
        // Checked after each pair, so the sum can't build up towards an overflow.
        if (total > MaxBanDurationMs)
            return std::nullopt;
    }
    // Reached with zero by texts such as "0s".
    if (total <= 0)
        return std::nullopt;
    return total;
}

std::string describeDuration(std::int64_t ms)
{
    if (ms < 60 * 1000) {
        // Rounds up, so 1 ms still reads "1 s"; zero and negative spans read "0 s".
        const std::int64_t seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
        return std::to_string(seconds) + " s";
    }
    const std::int64_t minutes = (ms + 60 * 1000 - 1) / (60 * 1000);
    const std::int64_t days = minutes / (24 * 60);
    const std::int64_t hours = minutes / 60 % 24;
    const std::int64_t rest = minutes % 60;
    const auto part = [](std::int64_t count, const char *one, const char *many) {
        return std::to_string(count) + ' ' + (count == 1 ? one : many);
    };
    // Minutes are dropped beside days: 1499 minutes are 1 day, 0 hours and 59 minutes, and read "1
    // day".
    if (days > 0)
        return part(days, "day", "days") + (hours > 0 ? ' ' + part(hours, "h", "h") : std::string());
    if (hours > 0)
        return part(hours, "h", "h") + (rest > 0 ? ' ' + part(rest, "min", "min") : std::string());
    return part(rest, "min", "min");
}

}  // namespace quellmark
