// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace quellmark::ctl {

// The exit codes; --help and the man page list them too.
enum ExitCode : int {
    ExitOk = 0,
    ExitServerError = 1,  // the server refused the request (ERROR)
    ExitUsage = 2,  // a bad command line, or a file that cannot be sent
    // No control socket found, no permission (the socket's, or the server's own check of the
    // caller), no room for another client, or the connection lost.
    ExitNoServer = 3,
};

struct CtlOptions
{
    std::string socketPath;  // empty: the default places
    std::string command;  // the control protocol's command word
    std::vector<std::string> arguments;
    bool json = false;
    bool follow = false;
    int lines = -1;  // events: how many past lines; -1: the server's default
    bool help = false;
    bool version = false;
    // ban, disconnect: the player by name; ban: how long, and why.
    std::string name;
    bool byName = false;
    std::string duration;
    std::string reason;
    bool hasReason = false;
};

// A player's number as the server counts them: from 1, at most 20 digits.
bool isPlayerNumber(const std::string &word);

// Parses argv. On a usage error returns false and sets error to a one-line explanation.
bool parseCtlOptions(int argc, char **argv, CtlOptions &options, std::string &error);

// The request line the options stand for, without its line feed. A welcome or settings file is
// read here; false with the reason in error when it cannot be read or is too large to send.
bool buildRequest(const CtlOptions &options, std::string &request, std::string &error);

std::string ctlUsage();

}  // namespace quellmark::ctl
