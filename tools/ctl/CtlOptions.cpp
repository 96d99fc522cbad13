// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ControlProtocol.h"
#include "CtlLink.h"
#include "CtlModeration.h"
#include "TextFile.h"

namespace quellmark::ctl {

namespace {

// Turns the command line into CtlOptions and those into the one request line for the server.
// parseCtlOptions reads the options before the command, then the command, then what that command
// allows after it; buildRequest relies on these checks and must get options that passed them.
// Moderation commands and disconnect are handed to CtlModeration in both steps. Files and standard
// input are read only while the request is built, so a wrong command line is refused before any
// text is read.
bool isCommand(const std::string &word)
{
    for (const char *command : {"players", "status", "host", "broadcast", "welcome", "settings", "disconnect", "reload",
                                "events", "stats", "forget", "help"})
        if (word == command)
            return true;
    return isModerationCommand(word);
}

bool parseCount(const std::string &value, int &out)
{
    // Five digits are enough for 10000 and keep atoi within an int. Signs and blanks are refused,
    // and "00020" is 20. A number from 10001 to 99999 fails below, though out has been set by
    // then.
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(value.c_str());
    return out <= 10000;
}

// Puts the source's name before the reason, so that the message tells which text was refused.
bool readText(const std::string &name, std::string &bytes, std::string &error)
{
    std::string reason;
    if (name == "-") {
        // At most one byte more than a text may hold.
        bytes.clear();
        char buffer[4096];
        // The size is looked at before each read, so input without end stops within one buffer
        // past the limit. The last, short read fails as a stream operation but still has a count,
        // so gcount is what decides whether there are bytes to add.
        while (bytes.size() <= MaxTextFileBytes && std::cin.read(buffer, sizeof buffer).gcount() > 0)
            bytes.append(buffer, std::size_t(std::cin.gcount()));
        if (!checkText(bytes, reason)) {
            error = "standard input: " + reason;
            return false;
        }
        return true;
    }
    if (!readTextFile(name, bytes, reason)) {
        error = name + ": " + reason;
        return false;
    }
    return true;
}

bool isStatusWord(const std::string &word)
{
    return word == "running" || word == "waiting" || word == "looking";
}

// The shell has already split the text into words; one blank goes between them, and blanks inside
// a quoted argument stay.
std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i ? " " : "") + words[i];
    return text;
}

}  // namespace

// Accepts digits only, not all zeros: "7" and "007" pass, while "0", "-7" and the empty word do
// not. 20 digits is the length of the largest unsigned 64-bit number, but the value itself is not
// compared with that limit.
bool isPlayerNumber(const std::string &word)
{
    return !word.empty() && word.size() <= 20 && word.find_first_not_of("0123456789") == std::string::npos
        && word.find_first_not_of('0') != std::string::npos;
}

// On success either help or version is set, and the rest of the command line was not looked at, or
// command is set and its arguments were checked. When the first loop ends with a command, i is at
// the word after it.
bool parseCtlOptions(int argc, char **argv, CtlOptions &options, std::string &error)
{
    int i = 1;
    // Options before the command.
    for (; i < argc && options.command.empty(); ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return true;
        }
        if (argument == "--version") {
            options.version = true;
            return true;
        }
        // Both forms are taken, "--socket PATH" and "--socket=PATH"; the 9 below is the length of
        // "--socket=". An empty path is refused for either.
        if (argument == "--socket" || argument.rfind("--socket=", 0) == 0) {
            if (argument == "--socket") {
                if (i + 1 >= argc) {
                    error = "--socket needs a path";
                    return false;
                }
                options.socketPath = argv[++i];
            } else
                options.socketPath = argument.substr(9);
            if (options.socketPath.empty()) {
                error = "--socket needs a path";
                return false;
            }
            continue;
        }
        if (!argument.empty() && argument[0] == '-') {
            error = "unknown option '" + argument + "'";
            return false;
        }
        if (!isCommand(argument)) {
            error = "unknown command '" + argument + "'";
            return false;
        }
        options.command = argument;
    }
    // Treated like --help; words after it are ignored.
    if (options.command == "help") {
        options.help = true;
        return true;
    }
    if (options.command.empty()) {
        error = "a command is needed";
        return false;
    }
    const std::string &command = options.command;
    if (isModerationCommand(command) || command == "disconnect")
        return parseModerationArguments(argc, argv, i, options, error);
    // The texts of host and broadcast are everything after the command, options or not.
    if (command == "host" || command == "broadcast") {
        // One leading "--" is dropped. To send a text that itself starts with "--" as a word, it
        // has to be given twice.
        if (i < argc && std::strcmp(argv[i], "--") == 0)
            ++i;
        for (; i < argc; ++i)
            options.arguments.emplace_back(argv[i]);
        // Counts the arguments, not their characters, so an explicit empty text is accepted.
        if (options.arguments.empty()) {
            error = command + " needs a text (\"\" for an empty one)";
            return false;
        }
        return true;
    }
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--json" && (command == "players" || command == "stats"))
            options.json = true;
        else if ((argument == "--follow" || argument == "-f") && command == "events")
            options.follow = true;
        else if ((argument == "-n" || argument == "--lines") && command == "events") {
            // The bound is tested before argv[i + 1] is read; parseCount stores the number
            // straight into options.lines.
            if (i + 1 >= argc || !parseCount(argv[i + 1], options.lines)) {
                error = argument + " needs a number of lines from 0 to 10000";
                return false;
            }
            ++i;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            error = "unknown option '" + argument + "' for " + command;
            return false;
        } else
            options.arguments.push_back(argument);
    }
    // A lone "-" was kept as an argument by the loop above, so it arrives here as the name that
    // stands for standard input.
    const std::size_t count = options.arguments.size();
    const bool takesOne = command == "welcome" || command == "settings";
    if (takesOne && count != 1) {
        error = command + " needs one FILE, or - for standard input";
        return false;
    }
    // Without an argument status asks; with one it sets, so the word must be one of the three.
    if (command == "status" && (count > 1 || (count == 1 && !isStatusWord(options.arguments.front())))) {
        error = "status takes at most one of running, waiting, looking";
        return false;
    }
    if (!takesOne && command != "status" && count > 0) {
        error = command + " takes no argument '" + options.arguments.front() + "'";
        return false;
    }
    return true;
}

// Starts from the bare command and adds what it needs. --json is not put into the request: it
// concerns only how the answer is printed. After a failure request may hold an unfinished or
// oversized line and must not be sent.
bool buildRequest(const CtlOptions &options, std::string &request, std::string &error)
{
    const std::string &command = options.command;
    request = command;
    if (isModerationCommand(command) || command == "disconnect") {
        request = moderationRequest(options);
    } else if (command == "host" || command == "broadcast") {
        // The words are joined before they are escaped, so the text goes out as one piece to the
        // end of the line.
        request += ' ' + control::escapeText(joined(options.arguments));
    } else if (command == "welcome" || command == "settings") {
        std::string bytes;
        if (!readText(options.arguments.front(), bytes, error))
            return false;
        request += ' ' + control::escapeText(bytes);
    } else if (command == "events") {
        // A negative number means that no count is sent; 0 is a real count. For example, events -n
        // 20 -f becomes: events 20 follow.
        if (options.lines >= 0)
            request += ' ' + std::to_string(options.lines);
        if (options.follow)
            request += " follow";
    } else if (!options.arguments.empty()) {
        // Of the commands that get this far, the parser lets only status keep an argument, as in:
        // status running.
        request += ' ' + control::escapeText(options.arguments.front());
    }
    // Checked on the finished line, because escaping can make a text longer than the file it came
    // from. The size given in the message includes the command's own word.
    if (request.size() > control::MaxRequestLine) {
        error = "the text is too large for one request (" + std::to_string(request.size()) + " bytes escaped; at most "
            + std::to_string(control::MaxRequestLine) + ")";
        return false;
    }
    return true;
}

// The text is in two parts with socketOptionHelp between them, so the --socket lines show the
// defaults of the system this is built for. The options here follow that function's column layout.
std::string ctlUsage()
{
    return std::string(R"(Usage: quellmark-ctl [--socket PATH] COMMAND [ARGUMENT...]

Operates a running Quellmark server through its control socket.

Commands:
  players [--json]          the connected players: number, name, address:port, connected
                            since, bytes waiting to be sent to them, and who is muted
  status [running|waiting|looking]
                            show the game status, or set it (sent to every player)
  host TEXT...              announce the game host to the named players; the status becomes
                            Running (as Set Gamehost)
  broadcast TEXT...         send a line to every player
  welcome FILE|-            the welcome text for players who join from now on: the file's
                            bytes as they are (- reads standard input)
  settings FILE|-           the additional settings text, sent to every player at once
  disconnect NUMBER         end a player's connection (NUMBER as players shows it)
  disconnect --name NAME    the same for the one player of that name
  ban ADDRESS[/PREFIX] [--for DURATION] [--reason TEXT]
                            turn away an address or range (192.0.2.0/24, 2001:db8::/64) and
                            end its players; DURATION such as 15m, 1h, 1d, 2w (default: until
                            lifted). NUMBER or --name NAME instead of the address: that player's
  unban ADDRESS[/PREFIX]    lift a ban, as bans shows it
  bans [--json]             the bans: address or range, since, until, by whom, reason
  mute NUMBER               the player stays, but its lines reach only itself
  unmute NUMBER             let it be heard again
  reload                    read the server's --welcome and --settings files again (as
                            SIGHUP does on Linux); a server with its window keeps its texts
  events [-n LINES] [-f|--follow]
                            the last lines of the event log (100 unless -n says); with
                            --follow, then every new line as it comes, until Ctrl+C
  stats [--json]            players, chat frames and bytes relayed, players ended and why,
                            uptime
  forget                    drop what the server keeps for its next start (the status, host
                            and texts set while it runs; not the bans): a restart takes the
                            options again
  help                      show this text

Options:
)") + socketOptionHelp()
        + R"(  -h, --help      show this text
  --version       show the version

TEXT is UTF-8 (the arguments are joined with blanks); the server converts it through the
players' code page, and a warning on standard error names the characters it cannot hold.
Welcome and settings files are sent byte for byte: write them in the players' code page with
CR LF line ends, at most 65536 bytes.

Exit codes: 0 done; 1 the server refused the request (its reason is on standard error);
2 a bad command line or a file that cannot be sent; 3 no control socket, no permission (the
socket's or the server's own check), too many control clients, or the connection lost.
)";
}

}  // namespace quellmark::ctl
