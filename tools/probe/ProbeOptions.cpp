// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quellmark::probe {

namespace {

// What one frame can carry after its marker and letter.
constexpr std::size_t MaxText = 1021;

bool parseSeconds(const std::string &value, double &out)
{
    if (value.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > 86400)
        return false;
    out = v;
    return true;
}

bool parsePort(const std::string &value, int &out)
{
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int v = std::atoi(value.c_str());
    if (v < 1 || v > 65535)
        return false;
    out = v;
    return true;
}

bool checkText(const std::string &what, const std::string &text, std::string &error)
{
    if (text.size() > MaxText) {
        error =
            what + " is " + std::to_string(text.size()) + " bytes; a frame carries at most " + std::to_string(MaxText);
        return false;
    }
    return true;
}

}  // namespace

std::string probeUsage()
{
    return R"(Usage: quellmark-probe [OPTION...] [CHAT-LINE...]

Connects to a Quellmark server, optionally names itself and sends chat lines, and prints every
frame the server sends, one per line.

Options:
  --host H             server address or host name (default 127.0.0.1)
  --port P             server port (default 27030)
  --name NAME          send NAME as this player's name first
  --wait SECONDS       stop after this much silence once everything is sent (default 1;
                       fractions allowed)
  --connect-timeout S  give up connecting after S seconds (default 5)
  --quiet-greeting     do not print the greeting (w, u, g, s and a c right after s)
  --stdin              read chat lines from standard input even if it is a terminal
  --no-stdin           never read standard input
  -h, --help           show this text
  --version            show the version
  --                   the arguments after it are chat lines, even if they start with '-'

Each CHAT-LINE argument is sent as one chat frame. Without chat arguments, and when standard
input is not a terminal, each line read from standard input is sent as one chat frame (its LF
and a CR before it removed) and the probe keeps running until standard input ends. A text
carries at most 1021 bytes and no zero byte; longer stdin lines are skipped with a warning.

Output: each frame received starts a line with its letter, its meaning (welcome, players,
status, settings, gamehost, chat, unknown), a colon and its text; an empty text leaves nothing
after the colon. Each CR LF in a text continues the frame on a new line that starts with
"  | ", so a text ending in CR LF ends with a line holding just "  |":
  w welcome: Welcome to this Quellmark server !
  u players: Alice (10.0.0.5)
    | Bob (10.0.0.7)
    |
A backslash is shown as \\; other control bytes (a lone CR or LF too), 0xFF and bytes that
are not well-formed UTF-8 are shown as \xHH. Units that are not frames are shown on lines
starting with "! ". Errors go to standard error.

Exit codes:
  0  ok: the server went silent for --wait seconds or closed the connection
  2  usage error
  3  bad address: not a valid address, or the name does not resolve
  4  connection refused, unreachable, or timed out
  5  connection lost: reset, read or write error, or closed in the middle of a frame
)";
}

bool parseProbeOptions(int argc, char **argv, ProbeOptions &options, std::string &error)
{
    bool onlyChat = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyChat || arg.size() < 2 || arg[0] != '-') {
            if (!checkText("chat line " + std::to_string(options.chatLines.size() + 1), arg, error))
                return false;
            options.chatLines.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyChat = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--quiet-greeting") {
            options.quietGreeting = true;
            continue;
        }
        if (arg == "--stdin" || arg == "--no-stdin") {
            options.stdinUse = arg == "--stdin" ? StdinUse::Always : StdinUse::Never;
            continue;
        }

        // The options with a value, as "--opt value" or "--opt=value".
        std::string value;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (arg == "--host" || arg == "--port" || arg == "--name" || arg == "--wait"
                   || arg == "--connect-timeout") {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (arg == "--host") {
            if (value.empty()) {
                error = "--host needs a value";
                return false;
            }
            options.host = value;
        } else if (arg == "--port") {
            if (!parsePort(value, options.port)) {
                error = "--port takes a number from 1 to 65535, not '" + value + "'";
                return false;
            }
        } else if (arg == "--name") {
            if (!checkText("--name", value, error))
                return false;
            options.sendName = true;
            options.name = value;
        } else if (arg == "--wait" || arg == "--connect-timeout") {
            double &target = arg == "--wait" ? options.waitSeconds : options.connectTimeoutSeconds;
            if (!parseSeconds(value, target)) {
                error = arg + " takes a number of seconds from 0 to 86400, not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace quellmark::probe
