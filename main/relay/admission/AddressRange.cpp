// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressRange.h"

#include <cstdio>

namespace quellmark {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes either letter case and returns -1 for anything else, which is how parseGroups refuses a
// stray character, a dot included.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four decimal parts of 0 to 255, without leading zeros.
bool parseIPv4(std::string_view text, std::uint8_t *out)
{
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        // Reading stops after three digits, so value cannot overflow. In "1234" the 4 is left over
        // and then fails either the dot check or the end check.
        while (at < text.size() && isDigit(text[at]) && at - start < 3)
            value = value * 10 + unsigned(text[at++] - '0');
        const std::size_t length = at - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0'))
            return false;
        out[part] = std::uint8_t(value);
    }
    return at == text.size();
}

// The groups of one side of "::" (or of a whole address without it): hex groups of one to four
// digits separated by single colons; the last one may be an IPv4 address, worth two groups.
bool parseGroups(std::string_view side, std::uint16_t *groups, int &count, int most, bool ipv4Tail)
{
    count = 0;
    // An empty side is valid and gives no groups: "::1" has an empty head and "::" has two empty
    // sides. An address that is empty altogether is refused by the caller, which wants eight
    // groups.
    if (side.empty())
        return true;
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = side.find(':', at);
        const std::string_view piece = side.substr(at, colon == std::string_view::npos ? colon : colon - at);
        // Only the last piece can be dotted; a dot in an earlier piece falls through to the hex
        // digits and fails there.
        if (colon == std::string_view::npos && ipv4Tail && piece.find('.') != std::string_view::npos) {
            std::uint8_t v4[4];
            if (count + 2 > most || !parseIPv4(piece, v4))
                return false;
            groups[count++] = std::uint16_t(v4[0] << 8 | v4[1]);
            groups[count++] = std::uint16_t(v4[2] << 8 | v4[3]);
            return true;
        }
        // A piece is empty where a single colon starts or ends the side, as in "1:", so such text
        // is refused.
        if (piece.empty() || piece.size() > 4 || count >= most)
            return false;
        unsigned value = 0;
        for (const char c : piece) {
            const int digit = hexValue(c);
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        groups[count++] = std::uint16_t(value);
        if (colon == std::string_view::npos)
            return true;
        at = colon + 1;
    }
}

bool parseIPv6(std::string_view text, std::uint8_t *out)
{
    std::uint16_t head[8] = {};
    std::uint16_t tail[8] = {};
    int heads = 0;
    int tails = 0;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!parseGroups(text, head, heads, 8, true) || heads != 8)
            return false;
    } else {
        // Searching from gap + 1 rather than gap + 2 also refuses ":::", whose second pair
        // overlaps the first.
        if (text.find("::", gap + 1) != std::string_view::npos)
            return false;
        // "::" stands for one group of zeros or more.
        if (!parseGroups(text.substr(0, gap), head, heads, 7, false)
            || !parseGroups(text.substr(gap + 2), tail, tails, 7, true) || heads + tails > 7)
            return false;
    }
    std::uint16_t groups[8] = {};
    for (int i = 0; i < heads; ++i)
        groups[i] = head[i];
    // The tail is aligned to the end and the groups between stay zero: "2001:db8::1" has two heads
    // and one tail, which land in groups 0, 1 and 7.
    for (int i = 0; i < tails; ++i)
        groups[8 - tails + i] = tail[i];
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = std::uint8_t(groups[i] >> 8);
        out[2 * i + 1] = std::uint8_t(groups[i] & 0xFF);
    }
    return true;
}

bool samePrefix(const std::uint8_t *a, const std::uint8_t *b, int bits)
{
    int i = 0;
    for (; bits >= 8; bits -= 8, ++i)
        if (a[i] != b[i])
            return false;
    // With whole bytes only there is nothing left to compare, and for 128 bits a[i] would already
    // lie past the end.
    if (bits == 0)
        return true;
    // Keeps the top bits of the byte: for 4 bits left, 0xFF << 4 narrows to 0xF0.
    const auto mask = std::uint8_t(0xFF << (8 - bits));
    return (a[i] & mask) == (b[i] & mask);
}

}  // namespace

// Turns an address with an optional "/prefix" into one normal form, so that contains can compare
// bytes directly: IPv4-mapped IPv6 becomes IPv4, and the bits beyond the prefix are cleared. A
// colon selects IPv6; without a prefix the range is a single address.
std::optional<AddressRange> AddressRange::parse(std::string_view text)
{
    std::string_view address = text;
    // -1 means no prefix was given, as 0 is a valid one that covers the whole family.
    int prefix = -1;
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        address = text.substr(0, slash);
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        prefix = 0;
        for (const char c : digits) {
            if (!isDigit(c))
                return std::nullopt;
            prefix = prefix * 10 + (c - '0');
        }
    }
    AddressRange range;
    if (address.find(':') == std::string_view::npos) {
        if (!parseIPv4(address, range.bytes_.data()))
            return std::nullopt;
        range.v6_ = false;
        range.prefix_ = prefix < 0 ? 32 : prefix;
    } else {
        std::uint8_t bytes[16];
        if (!parseIPv6(address, bytes))
            return std::nullopt;
        range.prefix_ = prefix < 0 ? 128 : prefix;
        if (range.prefix_ > 128)
            return std::nullopt;
        static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (range.prefix_ >= 96 && samePrefix(bytes, mapped, 96)) {
            for (int i = 0; i < 4; ++i)
                range.bytes_[std::size_t(i)] = bytes[12 + i];
            range.v6_ = false;
            range.prefix_ -= 96;
        } else {
            for (int i = 0; i < 16; ++i)
                range.bytes_[std::size_t(i)] = bytes[i];
            range.v6_ = true;
        }
    }
    if (range.prefix_ > (range.v6_ ? 128 : 32))
        return std::nullopt;
    // The bits beyond the prefix name no more than the range does.
    int bits = range.prefix_;
    for (std::uint8_t &byte : range.bytes_) {
        if (bits >= 8)
            bits -= 8;
        else {
            byte = std::uint8_t(byte & (bits == 0 ? 0 : 0xFF << (8 - bits)));
            bits = 0;
        }
    }
    return range;
}

// The other range must be of the same family and at least as narrow; then agreeing on this range's
// prefix bits is enough.
bool AddressRange::contains(const AddressRange &other) const
{
    return v6_ == other.v6_ && other.prefix_ >= prefix_ && samePrefix(bytes_.data(), other.bytes_.data(), prefix_);
}

bool AddressRange::contains(std::string_view address) const
{
    const std::optional<AddressRange> single = parse(address);
    return single && single->isSingleAddress() && contains(*single);
}

std::string AddressRange::text() const
{
    char buffer[64];
    std::string text;
    if (!v6_) {
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes_[0], bytes_[1], bytes_[2], bytes_[3]);
        text = buffer;
    } else {
        unsigned groups[8];
        for (int i = 0; i < 8; ++i)
            groups[i] = unsigned(bytes_[std::size_t(2 * i)]) << 8 | bytes_[std::size_t(2 * i + 1)];
        // The longest run of two or more zero groups, the first of equals, becomes "::".
        int bestStart = -1;
        // Starting at 1 leaves a lone zero group written as "0", and the strict comparison below
        // keeps the first of equally long runs.
        int bestLength = 1;
        for (int i = 0; i < 8;) {
            int j = i;
            while (j < 8 && groups[j] == 0)
                ++j;
            if (j - i > bestLength) {
                bestStart = i;
                bestLength = j - i;
            }
            i = j == i ? i + 1 : j;
        }
        for (int i = 0; i < 8; ++i) {
            if (i == bestStart) {
                text += "::";
                // The loop's own ++i takes the last step past the run.
                i += bestLength - 1;
                continue;
            }
            // No colon is added at the start or after "::", which already ends in one.
            if (!text.empty() && text.back() != ':')
                text += ':';
            std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
            text += buffer;
        }
    }
    if (!isSingleAddress())
        text += '/' + std::to_string(prefix_);
    return text;
}

}  // namespace quellmark
