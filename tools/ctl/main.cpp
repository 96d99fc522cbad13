// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-ctl: operates a running Quellmark server through its control socket. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "ControlProtocol.h"
#include "CtlLink.h"
#include "CtlModeration.h"
#include "CtlOptions.h"
#include "CtlOutput.h"
#include "CtlSession.h"

using namespace quellmark::ctl;

int main(int argc, char **argv)
{
    std::vector<std::string> words = utf8Arguments(argc, argv);
    std::vector<char *> arguments;
    for (std::string &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    readStandardInputAsBytes();

    CtlOptions options;
    std::string error;
    if (!parseCtlOptions(int(words.size()), arguments.data(), options, error)) {
        std::fprintf(stderr, "quellmark-ctl: %s\nTry 'quellmark-ctl --help'.\n", error.c_str());
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(ctlUsage().c_str(), stdout);
        return ExitOk;
    }
    if (options.version) {
        std::puts("quellmark-ctl " QUELLMARK_VERSION);
        return ExitOk;
    }
    std::string request;
    if (!buildRequest(options, request, error)) {
        std::fprintf(stderr, "quellmark-ctl: %s\n", error.c_str());
        return ExitUsage;
    }
    const std::string path = options.socketPath.empty() ? defaultSocketPath() : options.socketPath;
    if (path.empty()) {
        std::fprintf(stderr,
                     "quellmark-ctl: no control socket found: neither QUELLMARK_CONTROL nor XDG_RUNTIME_DIR "
                     "is set, and /run/quellmark-server/control does not exist; give --socket PATH\n");
        return ExitNoServer;
    }
    CtlLink link;
    if (!link.connect(path, error)) {
        std::fprintf(stderr, "quellmark-ctl: %s\n", error.c_str());
        return ExitNoServer;
    }

    // Tables and JSON need every line first; everything else is printed as it comes.
    const bool collect = options.command == "players" || options.command == "stats" || options.command == "bans";
    // What host, broadcast and ban answer with besides the status line is a warning for people.
    const bool warns = options.command == "host" || options.command == "broadcast" || options.command == "ban";
    std::vector<std::string> lines;
    const ReplyEnd end = exchange(link, request, [&](const std::string &line) {
        if (collect) {
            lines.push_back(line);
        } else if (warns) {
            std::fprintf(stderr, "quellmark-ctl: %s\n", line.c_str());
        } else {
            std::fputs((line + '\n').c_str(), stdout);
            std::fflush(stdout);
        }
    });

    if (end.kind == ReplyEnd::Ok) {
        if (options.command == "players")
            std::fputs((options.json ? playersJson(lines) : playersTable(lines)).c_str(), stdout);
        else if (options.command == "stats")
            std::fputs((options.json ? statsJson(lines) : statsTable(lines)).c_str(), stdout);
        else if (options.command == "bans")
            std::fputs((options.json ? bansJson(lines) : bansTable(lines)).c_str(), stdout);
        // The server's summary, for people: a script reads the data.
        if (!options.json && !end.text.empty())
            std::fputs((end.text + '\n').c_str(), stdout);
        return ExitOk;
    }
    if (end.kind == ReplyEnd::Error) {
        std::fprintf(stderr, "quellmark-ctl: %s\n", end.text.c_str());
        // The server turning the connection away before any request (its own check of who may
        // operate it, or no room for another client) is a matter of access, like a socket the
        // system does not let one reach; a refused request is the server's answer.
        return quellmark::control::refusesConnection(end.text) ? ExitNoServer : ExitServerError;
    }
    std::fprintf(stderr, "quellmark-ctl: %s\n", end.text.c_str());
    return ExitNoServer;
}
