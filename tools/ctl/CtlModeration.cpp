// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlModeration.h"

#include <algorithm>

#include "ControlProtocol.h"
#include "CtlOptions.h"
#include "CtlOutput.h"

namespace quellmark::ctl {

namespace {

// A word of a request: escaped, a blank too, so that it stays one word.
std::string word(const std::string &text)
{
    // Blanks are replaced in the result of escapeText, not before it, so the backslash added here
    // is not itself put through the escaping.
    std::string escaped;
    for (const char c : control::escapeText(text))
        escaped += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return escaped;
}

// A ban's time as the table shows it; "-" is a ban's end that has none.
std::string shortTime(const std::string &iso)
{
    return iso == "-" ? std::string("until lifted") : localTime(iso);
}

// A field the server sent escaped (who set a ban, its reason) as its bytes again; as it came if
// it is no escaped text.
std::string unescaped(const std::string &field)
{
    std::string error;
    return control::unescapeText(field, &error).value_or(field);
}

// The same for a table's cell, which stays on its line: a control byte shows as a blank.
std::string cell(const std::string &field)
{
    // Unescaping comes first, because it can bring back a tab or line end that would break the
    // table's row.
    std::string text = unescaped(field);
    // The cast matters where char is signed: bytes of UTF-8 from 0x80 up would be negative, count
    // as less than 0x20 and be blanked.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }, ' ');
    return text;
}

}  // namespace

// Leaves out disconnect, although parseModerationArguments and moderationRequest handle it too;
// callers test for that command separately.
bool isModerationCommand(const std::string &command)
{
    return command == "ban" || command == "unban" || command == "bans" || command == "mute" || command == "unmute";
}

// Works in two steps: the loop sorts the words into options and plain arguments, in whatever order
// they come, then the checks below it compare the number and form of the arguments with what the
// command takes. options.command must already be set, since it decides which options are known.
bool parseModerationArguments(int argc, char **argv, int first, CtlOptions &options, std::string &error)
{
    const std::string &command = options.command;
    // For these commands "-5" is kept as an argument and then refused as no player number; for the
    // others it is an unknown option.
    const bool takesNumber = command == "disconnect" || command == "mute" || command == "unmute";
    for (int i = first; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--name" && (command == "ban" || command == "disconnect")) {
            // The next word is taken as the name whatever it looks like, even with a leading dash;
            // only a missing or empty one is refused.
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
            // The flag, not the text, records that a reason was given, so an empty reason differs
            // from none.
            options.hasReason = true;
        } else if (argument == "--json" && command == "bans") {
            options.json = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--"
                   && !(takesNumber && isPlayerNumber(argument.substr(1)))) {
            // (A negative number is taken as a wrong player number, and said so below.)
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
    // The count is tested first, so front() is not reached on an empty list.
    if ((command == "mute" || command == "unmute") && (count != 1 || !isPlayerNumber(options.arguments.front()))) {
        error = command + " needs one player number, as players shows it";
        return false;
    }
    // With --name no plain argument may be left, otherwise exactly one. Whether that one is an
    // address or a player number is not checked here.
    if (command == "ban" && count != (options.byName ? 0u : 1u)) {
        error = "ban needs one ADDRESS[/PREFIX] or player NUMBER, or --name NAME";
        return false;
    }
    if (command == "disconnect"
        && (count != (options.byName ? 0u : 1u) || (count == 1 && !isPlayerNumber(options.arguments.front())))) {
        error = "disconnect needs one player number, as players shows it, or --name NAME";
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
    // The reason comes last because its blanks stay as they are: it runs to the end of the line,
    // where the other values must each be one word.
    if (options.hasReason)
        request += " reason " + control::escapeText(options.reason);
    return request;
}

// Goes over the bans twice: first to turn the fields into cells and find the widest of each
// column, then to write the rows with those widths.
std::string bansTable(const std::vector<std::string> &lines)
{
    std::vector<std::vector<std::string>> rows;
    // The least widths, so that each heading fits even when there are no bans.
    std::size_t widths[4] = {7, 5, 5, 6};
    const char *heads[4] = {"ADDRESS", "SINCE", "UNTIL", "BY"};
    for (const std::string &line : lines) {
        std::vector<std::string> f = fields(line, '\t');
        // A line with too few fields is skipped, since the code below reads f[0] to f[4]; further
        // fields are ignored.
        if (f.size() < 5)
            continue;
        f[1] = shortTime(f[1]);
        f[2] = shortTime(f[2]);
        f[3] = cell(f[3]);
        f[4] = cell(f[4]);
        // Measured after the fields were rewritten, as the shown text may be longer or shorter
        // than the one sent. The reason is the last column and needs no width.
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

// Unlike the table, passes the times on as the server sent them and leaves control bytes in names
// and reasons to jsonString.
std::string bansJson(const std::vector<std::string> &lines)
{
    std::string json = "[";
    bool first = true;
    for (const std::string &line : lines) {
        const std::vector<std::string> f = fields(line, '\t');
        if (f.size() < 5)
            continue;
        // The comma goes before each entry but the first, so skipped lines leave no stray comma.
        json += first ? "\n  " : ",\n  ";
        first = false;
        json += "{\"address\": " + jsonString(f[0]) + ", \"since\": " + jsonString(f[1])
            + ", \"until\": " + (f[2] == "-" ? std::string("null") : jsonString(f[2]))
            + ", \"by\": " + jsonString(unescaped(f[3])) + ", \"reason\": " + jsonString(unescaped(f[4])) + "}";
    }
    // With no entry written the result is [] on one line; otherwise the closing bracket gets its
    // own line.
    return json + (first ? "]\n" : "\n]\n");
}

}  // namespace quellmark::ctl
