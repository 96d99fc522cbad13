// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlModeration.h"

#include <algorithm>

#include "ControlProtocol.h"
#include "CtlOptions.h"
#include "CtlOutput.h"

namespace quellmark::ctl {

namespace {

bool isNumber(const std::string &text)
{
    return !text.empty() && text.size() < 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

// A word of a request: escaped, a blank too, so that it stays one word.
std::string word(const std::string &text)
{
    std::string escaped;
    for (const char c : control::escapeText(text))
        escaped += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return escaped;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

// Characters rather than bytes, so that texts in UTF-8 line up.
std::size_t width(const std::string &text)
{
    return std::size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string &text, std::size_t to)
{
    return text + std::string(to > width(text) ? to - width(text) : 0, ' ');
}

// The local time the server gives, without its offset from UTC.
std::string shortTime(const std::string &iso)
{
    if (iso == "-")
        return "until lifted";
    std::string shown = iso.substr(0, 19);
    std::replace(shown.begin(), shown.end(), 'T', ' ');
    return shown;
}

}  // namespace

bool isModerationCommand(const std::string &command)
{
    return command == "ban" || command == "unban" || command == "bans" || command == "mute" || command == "unmute";
}

bool parseModerationArguments(int argc, char **argv, int first, CtlOptions &options, std::string &error)
{
    const std::string &command = options.command;
    for (int i = first; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--name" && (command == "ban" || command == "disconnect")) {
            if (!hasValue || std::string(argv[i + 1]).empty()) {
                error = "--name needs a player's name";
                return false;
            }
            options.name = argv[++i];
            options.byName = true;
        } else if (argument == "--for" && command == "ban") {
            if (!hasValue) {
                error = "--for needs a duration such as 15m, 1h, 1d or 2w";
                return false;
            }
            options.duration = argv[++i];
        } else if (argument == "--reason" && command == "ban") {
            if (!hasValue) {
                error = "--reason needs a text";
                return false;
            }
            options.reason = argv[++i];
            options.hasReason = true;
        } else if (argument == "--json" && command == "bans") {
            options.json = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            error = "unknown option '" + argument + "' for " + command;
            return false;
        } else if (argument != "--") {
            options.arguments.push_back(argument);
        }
    }
    const std::size_t count = options.arguments.size();
    if (command == "bans" && count > 0) {
        error = "bans takes no argument '" + options.arguments.front() + "'";
        return false;
    }
    if (command == "unban" && count != 1) {
        error = "unban needs one ADDRESS[/PREFIX], as bans shows it";
        return false;
    }
    if ((command == "mute" || command == "unmute") && (count != 1 || !isNumber(options.arguments.front()))) {
        error = command + " needs one player number, as players shows it";
        return false;
    }
    if (command == "ban" && count != (options.byName ? 0u : 1u)) {
        error = "ban needs one ADDRESS[/PREFIX] or player NUMBER, or --name NAME";
        return false;
    }
    if (command == "disconnect" && count != (options.byName ? 0u : 1u)) {
        error = "disconnect needs one player number, or --name NAME";
        return false;
    }
    return true;
}

std::string moderationRequest(const CtlOptions &options)
{
    const std::string &command = options.command;
    std::string request = command;
    if (options.byName)
        request += " name " + word(options.name);
    else if (!options.arguments.empty())
        request += ' ' + word(options.arguments.front());
    if (!options.duration.empty())
        request += " for " + word(options.duration);
    if (options.hasReason)
        request += " reason " + control::escapeText(options.reason);
    return request;
}

std::string bansTable(const std::vector<std::string> &lines)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t widths[4] = {7, 5, 5, 6};
    const char *heads[4] = {"ADDRESS", "SINCE", "UNTIL", "BY"};
    for (const std::string &line : lines) {
        std::vector<std::string> f = fields(line);
        if (f.size() < 5)
            continue;
        f[1] = shortTime(f[1]);
        f[2] = shortTime(f[2]);
        for (std::size_t i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], width(f[i]));
        rows.push_back(std::move(f));
    }
    std::string table;
    for (std::size_t i = 0; i < 4; ++i)
        table += padded(heads[i], widths[i]) + "  ";
    table += "REASON\n";
    for (const std::vector<std::string> &row : rows) {
        for (std::size_t i = 0; i < 4; ++i)
            table += padded(row[i], widths[i]) + "  ";
        table += row[4] + '\n';
    }
    return table;
}

std::string bansJson(const std::vector<std::string> &lines)
{
    std::string json = "[";
    bool first = true;
    for (const std::string &line : lines) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 5)
            continue;
        json += first ? "\n  " : ",\n  ";
        first = false;
        json += "{\"address\": " + jsonString(f[0]) + ", \"since\": " + jsonString(f[1])
            + ", \"until\": " + (f[2] == "-" ? std::string("null") : jsonString(f[2])) + ", \"by\": " + jsonString(f[3])
            + ", \"reason\": " + jsonString(f[4]) + "}";
    }
    return json + (first ? "]\n" : "\n]\n");
}

}  // namespace quellmark::ctl
