// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoadOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quellmark::load {

namespace {

// The whole text must be consumed, so "5s" and an empty string fail while "1e3" passes. NaN
// compares false with both bounds, which is why isfinite is tested as well. On failure out keeps
// its value.
bool number(const char *text, double low, double high, double &out)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        return false;
    out = v;
    return true;
}

enum OptionId : int {
    OptHelp = 'h',
    OptHost = 256,  // the long options without a short one: past every character
    OptPort,
    OptPlayers,
    OptSenders,
    OptRate,
    OptWindow,
    OptSeconds,
    OptPid,
    OptIdleSeconds,
    OptConnectWindow,
    OptPhaseTimeout,
    OptDrainSeconds,
    OptStorm,
    OptFlood,
    OptProbeMs,
    OptWatch,
    OptLineRate,
    OptAttackers,
    OptAttackBytes,
    OptAttackRate,
    OptReaders,
    OptControlClients,
    OptControlSocket,
    OptControlRequest,
    OptControlInFlight,
};

const option LongOptions[] = {
    {"host", required_argument, nullptr, OptHost},
    {"port", required_argument, nullptr, OptPort},
    {"players", required_argument, nullptr, OptPlayers},
    {"senders", required_argument, nullptr, OptSenders},
    {"rate", required_argument, nullptr, OptRate},
    {"window", required_argument, nullptr, OptWindow},
    {"seconds", required_argument, nullptr, OptSeconds},
    {"pid", required_argument, nullptr, OptPid},
    {"idle-seconds", required_argument, nullptr, OptIdleSeconds},
    {"connect-window", required_argument, nullptr, OptConnectWindow},
    {"phase-timeout", required_argument, nullptr, OptPhaseTimeout},
    {"drain-seconds", required_argument, nullptr, OptDrainSeconds},
    {"storm", required_argument, nullptr, OptStorm},
    {"flood", required_argument, nullptr, OptFlood},
    {"probe-ms", required_argument, nullptr, OptProbeMs},
    {"watch", required_argument, nullptr, OptWatch},
    {"line-rate", required_argument, nullptr, OptLineRate},
    {"attackers", required_argument, nullptr, OptAttackers},
    {"attack-bytes", required_argument, nullptr, OptAttackBytes},
    {"attack-rate", required_argument, nullptr, OptAttackRate},
    {"readers", required_argument, nullptr, OptReaders},
    {"control-clients", required_argument, nullptr, OptControlClients},
    {"control-socket", required_argument, nullptr, OptControlSocket},
    {"control-request", required_argument, nullptr, OptControlRequest},
    {"control-in-flight", required_argument, nullptr, OptControlInFlight},
    {"help", no_argument, nullptr, OptHelp},
    {nullptr, 0, nullptr, 0},
};

// '-' first: an argument that is no option comes back as 1 in its place, so that the first
// mistake is the one reported. ':' then: a value missing at the end comes back as ':'.
constexpr char ShortOptions[] = "-:h";

// getopt_long also takes an abbreviation ("--ra"), "--opt=value" and short options run together
// ("-hx"); quellmark-load takes an option only spelled out in full, its value the next argument.
bool spelledOut(const std::string &arg)
{
    if (arg == "-h")
        return true;
    for (const option *o = LongOptions; o->name; ++o) {
        if (arg == std::string("--") + o->name)
            return true;
    }
    return false;
}

// The error for argument at, which is no option: every option takes a value, so at the end the
// value is what is missing.
std::string notAnOption(int argc, char **argv, int at)
{
    const std::string arg = argv[at];
    if (at + 1 >= argc)
        return arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument " + arg;
    return "unknown option " + arg;
}

// Takes the value of option id; false when it is out of the option's range.
bool takeValue(int id, const char *value, LoadOptions &o, bool &playersGiven)
{
    double v = 0;
    switch (id) {
    case OptHost:
        o.host = value;
        return true;
    case OptPort:
        return number(value, 1, 65535, v) && (o.port = int(v), true);
    case OptPlayers:
        return number(value, 1, 20000, v) && (o.players = int(v), playersGiven = true);
    case OptSenders:
        return number(value, 0, 20000, v) && (o.senders = int(v), true);
    case OptRate:
        return number(value, 0.001, 1e7, o.rate);
    case OptWindow:
        return number(value, 1, 1e6, v) && (o.window = int(v), true);
    case OptSeconds:
        return number(value, 0, 3600, o.seconds);
    case OptPid:
        return number(value, 1, 1e9, v) && (o.pid = int(v), true);
    case OptIdleSeconds:
        return number(value, 0, 3600, o.idleSeconds);
    case OptConnectWindow:
        return number(value, 1, 20000, v) && (o.connectWindow = int(v), true);
    case OptPhaseTimeout:
        return number(value, 0.1, 3600, o.phaseTimeout);
    case OptDrainSeconds:
        return number(value, 0.1, 3600, o.drainSeconds);
    case OptStorm:
        return number(value, 1, 1e6, v) && (o.stormNames = int(v), o.scenario = "storm", true);
    case OptFlood:
        return number(value, 0.1, 3600, o.floodSeconds) && (o.scenario = "flood", true);
    case OptProbeMs:
        return number(value, 1, 60000, o.probeMs);
    case OptWatch:
        return number(value, 0.1, 3600, o.watchSeconds) && (o.scenario = "watch", true);
    case OptLineRate:
        return number(value, 0.01, 1000, o.lineRate);
    case OptAttackers:
        return number(value, 0, 1000, v) && (o.attackers = int(v), true);
    case OptAttackBytes:
        return number(value, 1, 1000, v) && (o.attackBytes = int(v), true);
    case OptAttackRate:
        return number(value, 0.01, 10000, o.attackRate);
    case OptReaders:
        return number(value, 1, 20000, v) && (o.players = int(v), o.scenario = "readers", playersGiven = true);
    case OptControlClients:
        return number(value, 1, 1000, v) && (o.controlClients = int(v), o.scenario = "control", true);
    case OptControlSocket:
        o.controlSocket = value;
        return !o.controlSocket.empty();
    case OptControlRequest:
        o.controlRequest = value;
        return !o.controlRequest.empty() && o.controlRequest.find('\n') == std::string::npos;
    case OptControlInFlight:
        return number(value, 1, 1000, v) && (o.controlInFlight = int(v), true);
    }
    return false;
}

// The rules between options, once all are read.
bool checkCombination(LoadOptions &o, bool playersGiven, std::string &error)
{
    if (o.scenario == "readers" || o.scenario == "control") {
        if (o.rate > 0 || o.window > 0) {
            error = "--readers and --control-clients take neither --rate nor --window";
            return false;
        }
        if (o.scenario == "control" && o.controlSocket.empty()) {
            error = "--control-clients needs --control-socket";
            return false;
        }
        o.senders = 0;
        return true;
    }
    if (o.scenario == "watch") {
        if (!playersGiven)
            o.players = 100;
        if (o.rate > 0 || o.window > 0 || o.senders + 1 > o.players) {
            error = "--watch takes neither --rate nor --window, and --senders besides the probe among --players";
            return false;
        }
        return true;
    }
    if (!o.scenario.empty()) {
        if (!playersGiven)
            o.players = o.scenario == "storm" ? 1000 : 200;
        if (o.players < 2 || o.rate > 0 || o.window > 0) {
            error = "--storm and --flood need 2 players at least and neither --rate nor --window";
            return false;
        }
        o.senders = 0;
        return true;
    }
    if ((o.rate > 0) == (o.window > 0)) {
        error = "give one of --rate and --window";
        return false;
    }
    if (o.senders > o.players) {
        error = "--senders cannot exceed --players";
        return false;
    }
    if (o.idleSeconds > 0 && o.pid == 0) {
        error = "--idle-seconds needs --pid";
        return false;
    }
    return true;
}

}  // namespace

const char *loadUsage()
{
    return R"(Usage: quellmark-load [OPTION...]

Connects N players to a Quellmark server on this machine, names them all at once, and has S of
them send chat lines that everybody reads. Prints one key=value line per result.

  --host H             server address, loopback only (default 127.0.0.1)
  --port P             server port (default 27030)
  --players N          players to connect (default 100, at most 20000)
  --senders S          players that send lines (default 10, at most N)
  --rate R             send R lines a second in all, spread over the senders
  --window W           saturate: send as fast as at most W lines not yet delivered to
                       every player allow (one of --rate and --window is needed)
  --seconds T          how long lines are sent (default 5)
  --pid PID            the server process, for memory and CPU readings from /proc
  --idle-seconds I     measure the server's CPU over I seconds with everybody connected and
                       silent (default 0: not measured; needs --pid)
  --connect-window C   connections at most that wait for their greeting (default 32)
  --phase-timeout S    bound of connecting, naming and draining, each (default 30)
  --drain-seconds D    after sending, stop waiting when nothing arrived for D s (default 3)

Adversarial scenarios (instead of --rate or --window). Player 0 is the adversary, player 1 the
probe, which sends a line every --probe-ms and times its way back to itself; all read:
  --storm K            name storm: player 0 writes K name frames (5000, say) and then a final
                       chat line in one write (players default to 1000)
  --flood T            chat flood: player 0 writes chat lines for T seconds whenever its socket
                       takes more (players default to 200)
  --probe-ms P         milliseconds between probe lines (default 20)
  --phase-timeout S    also bounds the storm, and the drain after the flood

Watching what others do (player 0 is the probe; players 1 to S chat, every player reads):
  --watch T            watch for T seconds (players default to 100, senders to 10)
  --line-rate R        lines a second each sender sends (default 1)
  --attackers K        K more players that send lines of --attack-bytes (default 500) at
                       --attack-rate (default 15) lines a second each
  --pid PID            also the largest VmRSS of the server while watching

Crowds beside a watch run, each for --seconds:
  --readers N          N connections that read everything (the host may also be an address of
                       198.18.0.0/15, the range kept for benchmarks: a network of a test's own)
  --control-clients C  C clients of the control socket --control-socket PATH, each keeping
                       --control-in-flight requests (default 8) of --control-request (default
                       "players") under way
)";
}

bool parseLoadOptions(int argc, char **argv, LoadOptions &o, std::string &error)
{
    bool playersGiven = false;
    opterr = 0;  // the errors are worded here
    optind = 0;  // 0, not 1: getopt_long starts afresh, also after a parse that ended inside an argument
    while (true) {
        const int at = std::max(optind, 1);  // the argument this call reads (optind is 0 until the first)
        const int id = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
        if (id == -1 && at == argc)
            break;
        // -1 before the end is a "--", which is no option here either.
        if (id == -1 || id == 1 || id == '?' || id == ':' || !spelledOut(argv[at])) {
            error = notAnOption(argc, argv, at);
            return false;
        }
        if (id == OptHelp) {
            error.clear();
            return false;
        }
        if (!takeValue(id, optarg, o, playersGiven)) {
            error = std::string("bad value for ") + argv[at] + ": " + optarg;
            return false;
        }
    }
    return checkCombination(o, playersGiven, error);
}

}  // namespace quellmark::load
