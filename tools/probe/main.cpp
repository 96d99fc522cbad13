// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-probe: a command-line player for checking a Quellmark server. See --help.
#include <cstdio>
#include <string>

#include "ProbeConnect.h"
#include "ProbeNet.h"
#include "ProbeOptions.h"
#include "ProbeSession.h"

using namespace quellmark::probe;

int main(int argc, char **argv)
{
    ProbeOptions options;
    std::string error;
    if (!parseProbeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quellmark-probe: %s\nTry 'quellmark-probe --help'.\n", error.c_str());
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(probeUsage().c_str(), stdout);
        return ExitOk;
    }
    if (options.version) {
        std::fputs("quellmark-probe " QUELLMARK_VERSION "\n", stdout);
        return ExitOk;
    }
    if (!startNetworking(error)) {
        std::fprintf(stderr, "quellmark-probe: %s\n", error.c_str());
        return ExitConnectFailed;
    }

    const bool readStdin = options.stdinUse == StdinUse::Always
        || (options.stdinUse == StdinUse::Auto && options.chatLines.empty() && !inputIsTerminal());

    const ConnectResult connection = connectToServer(options.host, options.port, options.connectTimeoutSeconds);
    if (connection.fd == NoSocket) {
        std::fprintf(stderr, "quellmark-probe: %s\n", connection.error.c_str());
        return connection.exitCode;
    }
    const int code = runProbeSession(connection.fd, options, readStdin);
    closeSocket(connection.fd);
    return code;
}
