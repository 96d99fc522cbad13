// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quellmark::probe {

namespace {

// What one frame can carry after its marker and letter.
constexpr std::size_t MaxText = 1021;

bool parseSeconds(const std::string &value, double &out)
{
    // Has to come first: strtod converts nothing in an empty string, yet end would point at the
    // terminating zero and the value would pass as 0.
    if (value.empty())
        return false;
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // fail a good number.
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    // The whole value must be used up, so 1.5 passes and 1.5s does not. strtod also reads nan and
    // inf, which isfinite turns away. out is written only after these checks, so a refused value
    // leaves it unchanged.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > 86400)
        return false;
    out = v;
    return true;
}

bool parsePort(const std::string &value, int &out)
{
    // Digits only, so a sign or a space is refused. Five at most keep atoi within int: 99999
    // converts and then fails the range check, while 000080 is refused for its length.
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
    // Counts bytes, not characters; 1021 passes, 1022 fails, and an empty text is fine.
    if (text.size() > MaxText) {
        error =
            what + " is " + std::to_string(text.size()) + " bytes; a frame carries at most " + std::to_string(MaxText);
        return false;
    }
    return true;
}

enum OptionId : int {
    OptHelp = 'h',
    OptHost = 256,  // the long options without a short one: past every character
    OptPort,
    OptName,
    OptWait,
    OptConnectTimeout,
    OptQuietGreeting,
    OptStdin,
    OptNoStdin,
    OptVersion,
};

const option LongOptions[] = {
    {"host", required_argument, nullptr, OptHost},
    {"port", required_argument, nullptr, OptPort},
    {"name", required_argument, nullptr, OptName},
    {"wait", required_argument, nullptr, OptWait},
    {"connect-timeout", required_argument, nullptr, OptConnectTimeout},
    {"quiet-greeting", no_argument, nullptr, OptQuietGreeting},
    {"stdin", no_argument, nullptr, OptStdin},
    {"no-stdin", no_argument, nullptr, OptNoStdin},
    {"help", no_argument, nullptr, OptHelp},
    {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

// '-' first: an argument that is no option comes back as 1 in its place among the options, so
// that chat lines keep their order and argv is not reordered. ':' then: a value missing at the
// end comes back as ':', apart from an unknown option.
constexpr char ShortOptions[] = "-:h";

// getopt_long also takes an abbreviation ("--ho") and short options run together ("-hx"). The
// probe takes an option only spelled out in full, and "--opt=value" only for an option with a
// value, so that a mistyped option is an error rather than another option.
bool spelledOut(const std::string &arg)
{
    if (arg == "-h")
        return true;
    for (const option *o = LongOptions; o->name; ++o) {
        const std::string full = std::string("--") + o->name;
        if (arg == full || (o->has_arg == required_argument && arg.rfind(full + "=", 0) == 0))
            return true;
    }
    return false;
}

bool addChatLine(const std::string &line, ProbeOptions &options, std::string &error)
{
    if (!checkText("chat line " + std::to_string(options.chatLines.size() + 1), line, error))
        return false;
    options.chatLines.push_back(line);
    return true;
}

// Takes the option id, given as name (without its "=value"), with its value if it has one.
bool takeOption(int id, const std::string &name, const std::string &value, ProbeOptions &options, std::string &error)
{
    switch (id) {
    case OptHelp:
        options.help = true;
        return true;
    case OptVersion:
        options.version = true;
        return true;
    case OptQuietGreeting:
        options.quietGreeting = true;
        return true;
    case OptStdin:
    case OptNoStdin:
        options.stdinUse = id == OptStdin ? StdinUse::Always : StdinUse::Never;
        return true;
    case OptHost:
        if (value.empty()) {
            error = "--host needs a value";
            return false;
        }
        options.host = value;
        return true;
    case OptPort:
        if (!parsePort(value, options.port)) {
            error = "--port takes a number from 1 to 65535, not '" + value + "'";
            return false;
        }
        return true;
    case OptName:
        if (!checkText("--name", value, error))
            return false;
        options.sendName = true;
        options.name = value;
        return true;
    case OptWait:
    case OptConnectTimeout:
        if (!parseSeconds(value, id == OptWait ? options.waitSeconds : options.connectTimeoutSeconds)) {
            error = name + " takes a number of seconds from 0 to 86400, not '" + value + "'";
            return false;
        }
        return true;
    }
    error = "unknown option " + name;
    return false;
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
    opterr = 0;  // the errors are worded here
    optind = 0;  // 0, not 1: getopt_long starts afresh, also after a parse that ended inside an argument
    while (true) {
        const int at = std::max(optind, 1);  // the argument this call reads (optind is 0 until the first)
        const int id = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
        if (id == -1)
            break;
        if (id == 1) {
            if (!addChatLine(optarg, options, error))
                return false;
            continue;
        }
        const std::string arg = argv[at];
        const std::string name = arg.substr(0, arg.find('='));
        if (id == '?' || !spelledOut(arg)) {
            error = "unknown option " + name;
            return false;
        }
        if (id == ':') {
            error = name + " needs a value";
            return false;
        }
        if (!takeOption(id, name, optarg ? optarg : "", options, error))
            return false;
    }
    // What follows "--" is chat lines only.
    for (int i = optind; i < argc; ++i) {
        if (!addChatLine(argv[i], options, error))
            return false;
    }
    return true;
}

}  // namespace quellmark::probe
