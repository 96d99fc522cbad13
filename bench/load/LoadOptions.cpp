// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoadOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quellmark::load {

namespace {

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
)";
}

bool parseLoadOptions(int argc, char **argv, LoadOptions &o, std::string &error)
{
    bool playersGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            error.clear();
            return false;
        }
        if (i + 1 >= argc) {
            error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument " + arg;
            return false;
        }
        const char *value = argv[++i];
        double v = 0;
        bool ok = true;
        if (arg == "--host")
            o.host = value;
        else if (arg == "--port")
            ok = number(value, 1, 65535, v) && (o.port = int(v), true);
        else if (arg == "--players")
            ok = number(value, 1, 20000, v) && (o.players = int(v), playersGiven = true);
        else if (arg == "--senders")
            ok = number(value, 0, 20000, v) && (o.senders = int(v), true);
        else if (arg == "--rate")
            ok = number(value, 0.001, 1e7, o.rate);
        else if (arg == "--window")
            ok = number(value, 1, 1e6, v) && (o.window = int(v), true);
        else if (arg == "--seconds")
            ok = number(value, 0, 3600, o.seconds);
        else if (arg == "--pid")
            ok = number(value, 1, 1e9, v) && (o.pid = int(v), true);
        else if (arg == "--idle-seconds")
            ok = number(value, 0, 3600, o.idleSeconds);
        else if (arg == "--connect-window")
            ok = number(value, 1, 20000, v) && (o.connectWindow = int(v), true);
        else if (arg == "--phase-timeout")
            ok = number(value, 0.1, 3600, o.phaseTimeout);
        else if (arg == "--drain-seconds")
            ok = number(value, 0.1, 3600, o.drainSeconds);
        else if (arg == "--storm")
            ok = number(value, 1, 1e6, v) && (o.stormNames = int(v), o.scenario = "storm", true);
        else if (arg == "--flood")
            ok = number(value, 0.1, 3600, o.floodSeconds) && (o.scenario = "flood", true);
        else if (arg == "--probe-ms")
            ok = number(value, 1, 60000, o.probeMs);
        else {
            error = "unknown option " + arg;
            return false;
        }
        if (!ok) {
            error = "bad value for " + arg + ": " + value;
            return false;
        }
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

}  // namespace quellmark::load
