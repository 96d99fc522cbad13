// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanFile.h"

#include <cstdio>

#include "StateText.h"

namespace quellmark {

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back (the usual
// era-based conversion: 400-year eras of 146097 days, years starting in March).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the very end of a year.
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down; yearOfEra
    // then always lies in 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    // The -3 wraps in unsigned arithmetic and still gives March 0 and April 1. For 1970-01-01 the
    // year is 1969, era 4, yearOfEra 369 and dayOfYear 306, so dayOfEra is 135080 and the result
    // 584388 + 135080 - 719468 = 0.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
    // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0: dayOfYear 306 gives 10, which is January, day 1, and the
    // year goes up by one again below.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = std::int64_t(yearOfEra) + era * 400 + (month <= 2);
}

// Splits at each tab and keeps empty fields, so a line ending in a tab has an empty last field.
// The parts are views into the line's own storage and copy nothing.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

}  // namespace

std::string utcText(std::int64_t msSinceEpoch)
{
    // Both divisions round down, also before 1970: -1 ms becomes second -1, day -1 and 86399
    // seconds into it, so 1969-12-31T23:59:59Z. Milliseconds are dropped, so a time read back is a
    // whole second.
    const std::int64_t seconds = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : (msSinceEpoch - 999) / 1000;
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t inDay = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                  unsigned(inDay / 3600), unsigned(inDay / 60 % 60), unsigned(inDay % 60));
    return text;
}

std::optional<std::int64_t> parseUtcText(std::string_view text)
{
    // Exactly "YYYY-MM-DDTHH:MM:SSZ".
    static constexpr std::string_view Shape = "dddd-dd-ddTdd:dd:ddZ";
    // The length is settled first, which keeps every index below inside the text.
    if (text.size() != Shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != Shape[i])
            return std::nullopt;
    // Relies on the shape check above: the characters it reads are known to be digits.
    const auto number = [&](std::size_t at, std::size_t length) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + unsigned(text[i] - '0');
        return value;
    };
    const unsigned year = number(0, 4);
    const unsigned month = number(5, 2);
    const unsigned day = number(8, 2);
    const unsigned hour = number(11, 2);
    const unsigned minute = number(14, 2);
    const unsigned second = number(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(year, month, day);
    // A day past its month's end (April 31st) comes back as another date.
    std::int64_t backYear = 0;
    unsigned backMonth = 0;
    unsigned backDay = 0;
    civilFromDays(days, backYear, backMonth, backDay);
    // The year needs no comparison: days up to 31 are let through and December has 31, so an
    // overrun never leaves the year. April 31st comes back as May 1st and is refused.
    if (backMonth != month || backDay != day)
        return std::nullopt;
    return (days * 86400 + hour * 3600 + minute * 60 + second) * 1000;
}

std::string formatBanFile(const std::vector<Ban> &bans)
{
    std::string text = "# quellmark-server bans: address or range, since, until (- for until lifted), set by, reason;\n"
                       "# tab-separated, times in UTC. The server rewrites this file whenever a ban changes.\n";
    for (const Ban &ban : bans) {
        text += ban.range.text();
        text += '\t' + utcText(ban.sinceMs);
        // An untilMs of 0 stands for a ban without an end; parseBanFile turns the "-" back into 0.
        text += '\t' + (ban.untilMs == 0 ? std::string("-") : utcText(ban.untilMs));
        // A raw tab in either text would add a field, and parseBanFile takes only lines with
        // exactly five; it undoes the escaping with unescapeStateText.
        text += '\t' + escapeStateText(ban.by, false);
        text += '\t' + escapeStateText(ban.reason, false);
        text += '\n';
    }
    return text;
}

// A bad line costs only itself: it is noted in problems with its number and skipped, and the other
// bans are still returned. Each line gets one problem at most, the first that applies.
BanFileContents parseBanFile(std::string_view text)
{
    BanFileContents contents;
    std::size_t number = 0;
    while (!text.empty()) {
        std::string_view line = takeStateLine(text);
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        // Accepts files saved with CRLF line ends; without this the carriage return would become
        // part of the reason.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto problem = [&](const std::string &what) {
            contents.problems.push_back("line " + std::to_string(number) + ": " + what);
        };
        const std::vector<std::string_view> parts = fields(line);
        if (parts.size() != 5) {
            problem("not five tab-separated fields");
            continue;
        }
        const std::optional<AddressRange> range = AddressRange::parse(parts[0]);
        const std::optional<std::int64_t> since = parseUtcText(parts[1]);
        const std::optional<std::int64_t> until =
            parts[2] == "-" ? std::optional<std::int64_t>(0) : parseUtcText(parts[2]);
        std::optional<std::string> by = unescapeStateText(parts[3]);
        std::optional<std::string> reason = unescapeStateText(parts[4]);
        if (!range) {
            problem("not an address or range");
            continue;
        }
        if (!since || !until) {
            problem("a time that is not YYYY-MM-DDTHH:MM:SSZ");
            continue;
        }
        if (!by || !reason) {
            problem("a backslash that starts no escape");
            continue;
        }
        Ban ban;
        ban.range = *range;
        ban.sinceMs = *since;
        ban.untilMs = *until;
        ban.by = std::move(*by);
        ban.reason = std::move(*reason);
        contents.bans.push_back(std::move(ban));
    }
    return contents;
}

}  // namespace quellmark
