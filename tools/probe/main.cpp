// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-probe: a command-line player for checking a Quellmark server. See --help.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "ProbeConnect.h"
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
    std::signal(SIGPIPE, SIG_IGN);

    const bool readStdin = options.stdinUse == StdinUse::Always
        || (options.stdinUse == StdinUse::Auto && options.chatLines.empty() && !isatty(STDIN_FILENO));

    const ConnectResult connection = connectToServer(options.host, options.port, options.connectTimeoutSeconds);
    if (connection.fd < 0) {
        std::fprintf(stderr, "quellmark-probe: %s\n", connection.error.c_str());
        return connection.exitCode;
    }
    const int code = runProbeSession(connection.fd, options, readStdin);
    close(connection.fd);
    return code;
}
