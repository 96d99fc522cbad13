// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlProtocol.h"

#include <algorithm>

namespace quellmark::control {

namespace {

// Cuts request and reply lines into their parts and converts text to and from its escaped form,
// keeping no state between calls. splitRequest leaves the argument escaped; unescapeText turns it
// back into bytes, using hexValue, whose -1 marks a character that is no hex digit. replyLineText
// first asks replyLineKind what a line is, and so knows how much to cut from its front. The views
// that splitRequest and replyLineText return point into the caller's line, which must outlive
// them.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A status line is its word alone or the word, a blank and a text.
bool isStatus(std::string_view line, std::string_view word)
{
    // The sizes are compared before the character after the word is read, so a bare "OK" is not
    // read past its end. "OKAY" is no status.
    return line.substr(0, word.size()) == word && (line.size() == word.size() || line[word.size()] == ' ');
}

}  // namespace

Request splitRequest(std::string_view line)
{
    Request request;
    // Only the first blank separates: "say  hi" gives "say" and " hi". "say " has an empty
    // argument with hasArgument true, "say" has none.
    const std::size_t blank = line.find(' ');
    request.command = line.substr(0, blank);
    if (blank != std::string_view::npos) {
        request.argument = line.substr(blank + 1);
        request.hasArgument = true;
    }
    return request;
}

std::string escapeText(std::string_view bytes, bool asciiOnly)
{
    static const char Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 would be negative, pass for a control byte and
        // index Hex below its start.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\t')
            text += "\\t";
        else if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte >= 0x80)) {
            // Two digits are written even for small values, so that text after them is not read as
            // part of the number: 0x1B before "A" becomes "\x1bA".
            text += "\\x";
            text += Hex[byte >> 4];
            text += Hex[byte & 0xF];
        } else
            text += c;
    }
    return text;
}

std::optional<std::string> unescapeText(std::string_view text, std::string *error)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Checked before the next character is read. error is written on failure alone, and must
        // then not be null.
        if (i + 1 == text.size()) {
            *error = "a backslash ends the text (write \\\\ for a backslash)";
            return std::nullopt;
        }
        const char kind = text[++i];
        switch (kind) {
        case '\\':
            bytes += '\\';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'x': {
            // Each digit has its own bounds check, so "\x4" at the end of the text yields -1 for
            // the low one and is refused.
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                *error = "\\x needs two hex digits";
                return std::nullopt;
            }
            bytes += static_cast<char>(high * 16 + low);
            // i stands on the "x"; this moves it to the second digit, and the loop's own step goes
            // past it.
            i += 2;
            break;
        }
        // A control byte is shown as "?", so that the message stays on one line.
        default:
            *error = std::string("unknown escape \\")
                + (static_cast<unsigned char>(kind) >= 0x20 ? std::string(1, kind) : "?")
                + " (known: \\\\ \\n \\r \\t \\xNN)";
            return std::nullopt;
        }
    }
    return bytes;
}

ReplyLineKind replyLineKind(std::string_view line)
{
    if (line.substr(0, DataPrefix.size()) == DataPrefix)
        return ReplyLineKind::Data;
    if (isStatus(line, OkWord))
        return ReplyLineKind::Ok;
    if (isStatus(line, ErrorWord))
        return ReplyLineKind::Error;
    return ReplyLineKind::Other;
}

std::string pipePath(std::string_view name)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The size is tested first because std::equal reads as many characters of name as the prefix
    // has.
    const bool prefixed = name.size() >= PipePrefix.size()
        && std::equal(PipePrefix.begin(), PipePrefix.end(), name.begin(),
                      [&lower](char a, char b) { return lower(a) == lower(b); });
    return prefixed ? std::string(name) : std::string(PipePrefix) + std::string(name);
}

bool refusesConnection(std::string_view errorText)
{
    return errorText.substr(0, RefusedPermission.size()) == RefusedPermission
        || errorText.substr(0, RefusedNoPlace.size()) == RefusedNoPlace;
}

std::string_view replyLineText(std::string_view line)
{
    switch (replyLineKind(line)) {
    case ReplyLineKind::Data:
        return line.substr(DataPrefix.size());
    case ReplyLineKind::Ok:
        // For a bare "OK" the start would be 3 in a line of 2, and substr would throw; min makes
        // it 2, which gives an empty text.
        return line.substr(std::min(line.size(), OkWord.size() + 1));
    case ReplyLineKind::Error:
        return line.substr(std::min(line.size(), ErrorWord.size() + 1));
    case ReplyLineKind::Other:
        break;
    }
    return line;
}

}  // namespace quellmark::control
