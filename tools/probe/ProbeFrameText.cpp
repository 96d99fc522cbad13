// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeFrameText.h"

#include <cstdio>

namespace quellmark::probe {

namespace {

// Renders received units as printable text, so that raw bytes from a server cannot send control
// characters to the terminal. A unit's kind picks the line's opening, and its text goes through
// the escaping, which keeps printable ASCII and well-formed UTF-8 and writes other bytes as \xNN
// through this helper. The functions keep no state.
void appendHex(std::string &out, unsigned char byte)
{
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

// The length of the well-formed UTF-8 sequence starting at text[i] (2 to 4), or 0 when there is
// none there: overlong forms, surrogates and code points past U+10FFFF are not well-formed.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only begin overlong forms, and leads from F5 up would pass U+10FFFF, so none
    // of them is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte needs a special range: E0 below A0 and F0 below 90 would be
        // overlong, ED above 9F a surrogate, and F4 above 8F past U+10FFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed; this check also keeps the
    // reads below in range.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

std::string_view letterMeaning(char letter)
{
    switch (letter) {
    case 'w':
        return "welcome";
    case 'u':
        return "players";
    case 'g':
        return "status";
    case 's':
        return "settings";
    case 'c':
        return "gamehost";
    case 'm':
        return "chat";
    default:
        return "unknown";
    }
}

// Each step consumes at least one byte. A CR LF pair starts a new prefixed line, while a CR or LF
// alone is shown as \x0D or \x0A.
std::string renderText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\n  | ";
            i += 2;
        } else if (c == '\\') {
            // Doubled, so that a backslash sent by the server cannot be mistaken for the start of
            // an escape.
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x80) {
            appendHex(out, c);  // C0 controls and DEL
            ++i;
        } else if (const std::size_t length = utf8SequenceAt(text, i);
                   length != 0 && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // 0xFF, stray bytes, and the C1 controls U+0080..U+009F (C2 80..C2 9F)
            appendHex(out, c);
            // Only one byte is consumed, so the next is judged afresh: C2 85 comes out as
            // \xC2\x85.
            ++i;
        }
    }
    // A text ending in CR LF leaves the prefix alone on the last line; drop its trailing space.
    constexpr std::string_view prefix = "\n  | ";
    if (out.size() >= prefix.size() && out.compare(out.size() - prefix.size(), prefix.size(), prefix) == 0)
        out.pop_back();
    return out;
}

std::string renderUnit(const ReceivedUnit &unit)
{
    switch (unit.kind) {
    case ReceivedUnit::Kind::Frame: {
        std::string out;
        const unsigned char letter = static_cast<unsigned char>(unit.letter);
        // A blank or unprintable letter is shown as hex, so the first column is never empty to the
        // eye.
        if (letter > 0x20 && letter < 0x7F)
            out += unit.letter;
        else
            appendHex(out, letter);
        out += ' ';
        out += letterMeaning(unit.letter);
        out += ':';
        // An empty text adds no blank after the colon: the letter w alone gives "w welcome:".
        if (!unit.text.empty())
            out += ' ' + renderText(unit.text);
        return out;
    }
    case ReceivedUnit::Kind::NotAFrame:
        if (unit.text.empty())
            return "! not a frame: a zero byte alone";
        return "! not a frame: " + renderText(unit.text);
    case ReceivedUnit::Kind::Overlong:
        return "! overlong frame, no terminator within 1024 bytes (rest skipped): " + renderText(unit.text);
    case ReceivedUnit::Kind::Incomplete:
        return "! incomplete frame when the connection closed: " + renderText(unit.text);
    }
    // Reached only if kind holds a value outside the enumerators.
    return std::string();
}

}  // namespace quellmark::probe
