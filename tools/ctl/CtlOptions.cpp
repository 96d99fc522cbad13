// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlOptions.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "ControlProtocol.h"
#include "CtlLink.h"

namespace quellmark::ctl {

namespace {

// The most a welcome or settings text may hold, as for the server's --welcome and --settings.
constexpr std::size_t MaxTextBytes = 64 * 1024;

bool isCommand(const std::string &word)
{
    for (const char *command :
         {"players", "status", "host", "broadcast", "welcome", "settings", "disconnect", "reload", "events", "stats"})
        if (word == command)
            return true;
    return false;
}

bool parseCount(const std::string &value, int &out)
{
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(value.c_str());
    return out <= 10000;
}

bool readText(const std::string &name, std::string &bytes, std::string &error)
{
    bytes.clear();
    if (name == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        struct stat status
        {
        };
        if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            error = name + ": a directory, not a file";
            return false;
        }
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
        char buffer[4096];
        while (bytes.size() <= MaxTextBytes && file.read(buffer, sizeof buffer).gcount() > 0)
            bytes.append(buffer, std::size_t(file.gcount()));
        if (file.bad()) {
            error = name + ": read error";
            return false;
        }
    }
    const std::string shown = name == "-" ? "standard input" : name;
    if (bytes.size() > MaxTextBytes) {
        error = shown + ": larger than " + std::to_string(MaxTextBytes) + " bytes";
        return false;
    }
    if (bytes.find('\0') != std::string::npos) {
        error = shown + ": holds a zero byte (not a text in an 8-bit code page)";
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i ? " " : "") + words[i];
    return text;
}

}  // namespace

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
    if (options.command.empty()) {
        error = "a command is needed";
        return false;
    }
    const std::string &command = options.command;
    // The texts of host and broadcast are everything after the command, options or not.
    if (command == "host" || command == "broadcast") {
        if (i < argc && std::strcmp(argv[i], "--") == 0)
            ++i;
        for (; i < argc; ++i)
            options.arguments.emplace_back(argv[i]);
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
    const std::size_t count = options.arguments.size();
    const bool takesOne = command == "welcome" || command == "settings" || command == "disconnect";
    if (takesOne && count != 1) {
        error = command
            + (command == "disconnect" ? " needs one player number" : " needs one FILE, or - for standard input");
        return false;
    }
    if (command == "status" && count > 1) {
        error = "status takes at most one of running, waiting, looking";
        return false;
    }
    if (!takesOne && command != "status" && count > 0) {
        error = command + " takes no argument '" + options.arguments.front() + "'";
        return false;
    }
    return true;
}

bool buildRequest(const CtlOptions &options, std::string &request, std::string &error)
{
    const std::string &command = options.command;
    request = command;
    if (command == "host" || command == "broadcast") {
        request += ' ' + control::escapeText(joined(options.arguments));
    } else if (command == "welcome" || command == "settings") {
        std::string bytes;
        if (!readText(options.arguments.front(), bytes, error))
            return false;
        request += ' ' + control::escapeText(bytes);
    } else if (command == "events") {
        if (options.lines >= 0)
            request += ' ' + std::to_string(options.lines);
        if (options.follow)
            request += " follow";
    } else if (!options.arguments.empty()) {
        request += ' ' + control::escapeText(options.arguments.front());
    }
    if (request.size() > control::MaxRequestLine) {
        error = "the text is too large for one request (" + std::to_string(request.size()) + " bytes escaped; at most "
            + std::to_string(control::MaxRequestLine) + ")";
        return false;
    }
    return true;
}

std::string ctlUsage()
{
    return std::string(R"(Usage: quellmark-ctl [--socket PATH] COMMAND [ARGUMENT...]

Operates a running Quellmark server through its control socket.

Commands:
  players [--json]          the connected players: number, name, address:port, connected
                            since, bytes waiting to be sent to them
  status [running|waiting|looking]
                            show the game status, or set it (sent to every player)
  host TEXT...              announce the game host to the named players; the status becomes
                            Running (as Set Gamehost)
  broadcast TEXT...         send a line to every player
  welcome FILE|-            the welcome text for players who join from now on: the file's
                            bytes as they are (- reads standard input)
  settings FILE|-           the additional settings text, sent to every player at once
  disconnect NUMBER         end a player's connection (NUMBER as players shows it)
  reload                    read the server's --welcome and --settings files again (as
                            SIGHUP does on Linux); a server with its window keeps its texts
  events [-n LINES] [--follow]
                            the last lines of the event log (100 unless -n says); with
                            --follow, then every new line as it comes, until Ctrl+C
  stats [--json]            players, chat frames and bytes relayed, players ended and why,
                            uptime

Options:
)") + socketOptionHelp()
        + R"(  -h, --help      show this text
  --version       show the version

TEXT is UTF-8 (the arguments are joined with blanks); the server converts it through the
players' code page. Welcome and settings files are sent byte for byte: write them in the
players' code page with CR LF line ends, at most 65536 bytes.

Exit codes: 0 done; 1 the server refused the request (its reason is on standard error);
2 a bad command line or a file that cannot be sent; 3 no control socket, no permission, or
the connection lost.
)";
}

}  // namespace quellmark::ctl
