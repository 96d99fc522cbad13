// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace quellmark::probe {

// The probe's exit codes; --help lists them too.
enum ExitCode : int {
    ExitOk = 0,  // the server went silent for --wait seconds, or closed the connection
    ExitUsage = 2,  // bad command line
    ExitBadAddress = 3,  // the host is not a valid address, or its name does not resolve
    ExitConnectFailed = 4,  // refused, unreachable or timed out while connecting
    ExitConnectionLost = 5,  // reset, read or write error, or closed in the middle of a frame
};

enum class StdinUse { Auto, Always, Never };

struct ProbeOptions
{
    std::string host = "127.0.0.1";
    int port = 27030;
    bool sendName = false;
    std::string name;
    double waitSeconds = 1.0;
    double connectTimeoutSeconds = 5.0;
    bool quietGreeting = false;
    StdinUse stdinUse = StdinUse::Auto;
    std::vector<std::string> chatLines;
    bool help = false;
    bool version = false;
};

// Parses argv. On a usage error returns false and sets error to a one-line explanation.
bool parseProbeOptions(int argc, char **argv, ProbeOptions &options, std::string &error);

// The --help text.
std::string probeUsage();

}  // namespace quellmark::probe
