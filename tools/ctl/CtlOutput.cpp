// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlOutput.h"

#include <algorithm>
#include <cstdio>

namespace quellmark::ctl {

namespace {

// Turns the server's tab-separated player lines and its "key value" stats lines into aligned
// tables or JSON text, which the caller prints. Both player forms start from the same parsed rows,
// so a line with too few fields is missing from both. The tables measure every row before they pad
// any cell, and count characters rather than bytes. In JSON, number fields and stats values go out
// bare only when they pass the test here, 1 to 19 ASCII digits; otherwise they become strings.
bool isNumber(const std::string &text)
{
    return !text.empty() && text.size() < 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The name column is no wider than this: a longer name ends in an ellipsis (--json has it whole),
// so that one long name does not make every row of the table as wide.
constexpr std::size_t MaxNameWidth = 24;

// The first characters of text that fill at most columns, an ellipsis last when text is longer.
std::string shortened(const std::string &text, std::size_t columns)
{
    if (width(text) <= columns)
        return text;
    std::size_t characters = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        // Continuation bytes are not counted, so the cut falls on the first byte of a character.
        // With columns 24 and a text of 30 characters the loop stops at the 24th: 23 are kept and
        // the ellipsis fills the last column.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == columns - 1)
            break;
    }
    return text.substr(0, end) + "\u2026";
}

struct Player
{
    std::string number, name, peer, address, port, since, waiting;  // peer: ADDRESS:PORT as the server wrote it
    bool named = false;
    bool muted = false;
};

std::vector<Player> players(const std::vector<std::string> &lines)
{
    std::vector<Player> list;
    for (const std::string &line : lines) {
        const std::vector<std::string> f = fields(line, '\t');
        // Six fields are required; the seventh, "muted", is optional.
        if (f.size() < 6)
            continue;
        Player player;
        player.number = f[0];
        player.name = f[1];
        // ADDRESS:PORT, an IPv6 address in brackets: [::1]:58644.
        player.peer = f[2];
        // The last colon splits off the port, since an IPv6 address has colons of its own:
        // [::1]:58644 gives ::1 and 58644. Without a colon the whole text is the address and the
        // port stays empty.
        const std::size_t colon = f[2].rfind(':');
        player.address = f[2].substr(0, colon);
        if (player.address.size() >= 2 && player.address.front() == '[' && player.address.back() == ']')
            player.address = player.address.substr(1, player.address.size() - 2);
        player.port = colon == std::string::npos ? std::string() : f[2].substr(colon + 1);
        player.since = f[3];
        player.waiting = f[4];
        player.named = f[5] == "named";
        player.muted = f.size() > 6 && f[6] == "muted";
        list.push_back(player);
    }
    return list;
}

// An empty value, such as a missing port, becomes "" and so still leaves valid JSON.
std::string jsonNumber(const std::string &text)
{
    return isNumber(text) ? text : jsonString(text);
}

}  // namespace

// Empty parts are kept, so that later fields do not move: "a,,b" split at commas gives three
// parts. An empty line gives one empty part.
std::vector<std::string> fields(const std::string &line, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end = line.find(separator); end != std::string::npos; end = line.find(separator, start)) {
        parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

std::string localTime(const std::string &iso)
{
    // 19 characters reach through the seconds and leave off the UTC offset; a shorter text passes
    // whole.
    std::string shown = iso.substr(0, 19);
    std::replace(shown.begin(), shown.end(), 'T', ' ');
    return shown;
}

// Every byte except a UTF-8 continuation byte (10xxxxxx) starts a character: the two bytes C3 A9
// count once.
std::size_t width(const std::string &text)
{
    return std::size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string &text, std::size_t to)
{
    // The comparison comes first because the subtraction is unsigned and would wrap for a text
    // wider than the column; such a text comes back uncut.
    return text + std::string(to > width(text) ? to - width(text) : 0, ' ');
}

std::string jsonString(const std::string &text)
{
    std::string json = "\"";
    for (const char c : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get escaped as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else
            json += c;
    }
    return json + '"';
}

std::string playersTable(const std::vector<std::string> &lines)
{
    const std::vector<Player> list = players(lines);
    // The starting widths are those of the headings #, NAME and ADDRESS, so these stay aligned
    // over short cells.
    std::size_t numberWidth = 1, nameWidth = 4, addressWidth = 7;
    // A column of who is muted, while anybody is.
    const bool anyMuted = std::any_of(list.begin(), list.end(), [](const Player &p) { return p.muted; });
    for (const Player &p : list) {
        numberWidth = std::max(numberWidth, width(p.number));
        nameWidth = std::max(nameWidth, std::min(width(p.name), MaxNameWidth));
        addressWidth = std::max(addressWidth, width(p.peer));
    }
    std::string table = padded("#", numberWidth) + "  " + padded("NAME", nameWidth) + "  "
        + padded("ADDRESS", addressWidth) + "  " + padded("CONNECTED", 19) + "  WAITING"
        + (anyMuted ? "  MUTED\n" : "\n");
    for (const Player &p : list) {
        const std::string since = localTime(p.since);
        table += padded(p.number, numberWidth) + "  " + padded(shortened(p.name, MaxNameWidth), nameWidth) + "  "
            + padded(p.peer, addressWidth) + "  " + padded(since, 19) + "  "
            + (anyMuted ? padded(p.waiting, 7) + "  " + (p.muted ? "muted" : "") : p.waiting) + '\n';
    }
    return table;
}

std::string playersJson(const std::vector<std::string> &lines)
{
    std::string json = "[";
    bool first = true;
    for (const Player &p : players(lines)) {
        json += first ? "\n  " : ",\n  ";
        first = false;
        json += "{\"number\": " + jsonNumber(p.number) + ", \"name\": " + jsonString(p.name)
            + ", \"named\": " + (p.named ? "true" : "false") + ", \"address\": " + jsonString(p.address)
            + ", \"port\": " + jsonNumber(p.port) + ", \"connected\": " + jsonString(p.since)
            + ", \"waiting\": " + jsonNumber(p.waiting) + ", \"muted\": " + (p.muted ? "true" : "false") + "}";
    }
    // With no players first is still true, and the result is [] on one line.
    return json + (first ? "]\n" : "\n]\n");
}

std::string statsTable(const std::vector<std::string> &lines)
{
    std::size_t keyWidth = 0;
    // A key ends at the first blank, so a value may hold blanks itself. A line without a blank
    // counts with its full length.
    for (const std::string &line : lines)
        keyWidth = std::max(keyWidth, line.find(' ') == std::string::npos ? line.size() : line.find(' '));
    std::string table;
    for (const std::string &line : lines) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            table += line + '\n';
        else
            table += padded(line.substr(0, blank), keyWidth) + "  " + line.substr(blank + 1) + '\n';
    }
    return table;
}

std::string statsJson(const std::vector<std::string> &lines)
{
    std::string json = "{";
    bool first = true;
    for (const std::string &line : lines) {
        const std::size_t blank = line.find(' ');
        // Without a blank there is no value to pair with a key, so the line is left out here,
        // though the table prints it.
        if (blank == std::string::npos)
            continue;
        json += first ? "\n  " : ",\n  ";
        first = false;
        json += jsonString(line.substr(0, blank)) + ": " + jsonNumber(line.substr(blank + 1));
    }
    return json + (first ? "}\n" : "\n}\n");
}

}  // namespace quellmark::ctl
