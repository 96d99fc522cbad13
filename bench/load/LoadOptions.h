// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quellmark::load {

struct LoadOptions
{
    std::string host = "127.0.0.1";  // must be a loopback address
    int port = 27030;
    int players = 100;
    int senders = 10;
    double rate = 0;  // lines a second in all, when > 0
    int window = 0;  // lines in flight at most, when > 0 (saturating)
    double seconds = 5;  // how long lines are sent
    int pid = 0;  // the server, for /proc readings; 0 = none
    double idleSeconds = 0;  // CPU of the server with everybody connected and silent
    int connectWindow = 32;  // connections at most between connect() and greeting
    double phaseTimeout = 30;  // bound of connecting, naming and draining each
    double drainSeconds = 3;  // after sending: stop when nothing arrived for this long

    // The adversarial scenarios, instead of the chat load: "storm" (one client names itself
    // stormNames times in one write) or "flood" (one client sends chat lines as fast as its
    // socket takes them for floodSeconds); a probe player times round trips meanwhile.
    std::string scenario;
    int stormNames = 5000;
    double floodSeconds = 10;
    double probeMs = 20;  // one probe line every probeMs

    // "watch": the probe and --senders honest players chatting at lineRate lines a second each
    // are watched for watchSeconds while attackers (players too) send lines of attackBytes at
    // attackRate a second each, and whatever else the run sets up beside this program attacks.
    double watchSeconds = 0;
    double lineRate = 1;
    int attackers = 0;
    int attackBytes = 500;
    double attackRate = 15;

    // "readers": players that connect and read everything for --seconds, nothing more (a crowd
    // beside a watch run, on the loopback or behind a narrow link).
    // "control": controlClients clients of the control socket at controlSocket, each keeping
    // controlInFlight requests (controlRequest) under way for --seconds.
    std::string controlSocket;
    int controlClients = 0;
    std::string controlRequest = "players";
    int controlInFlight = 8;
};

// Parses argv. On a usage error returns false and sets error.
bool parseLoadOptions(int argc, char **argv, LoadOptions &options, std::string &error);

const char *loadUsage();

}  // namespace quellmark::load
