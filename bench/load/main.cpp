// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-load: the load generator for the relay benchmarks. See --help.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "AdversaryRun.h"
#include "ControlHammer.h"
#include "LoadOptions.h"
#include "LoadRun.h"
#include "ReaderRun.h"
#include "WatchRun.h"

// Turns the command line into one load run and returns that run's result as the exit status. The
// signal handling and the descriptor limit are settled before any run starts; bad options or too
// low a limit end with 2. The scenario then picks the runner: a name not tested for by itself goes
// to AdversaryRun, an empty one to LoadRun.
int main(int argc, char **argv)
{
    quellmark::load::LoadOptions options;
    std::string error;
    if (!quellmark::load::parseLoadOptions(argc, argv, options, error)) {
        // A false result with an empty error is no mistake: the usage goes to stdout and the
        // status is 0.
        if (error.empty()) {
            std::fputs(quellmark::load::loadUsage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "quellmark-load: %s\nTry 'quellmark-load --help'.\n", error.c_str());
        return 2;
    }
    // Writing to a socket closed by its peer would otherwise end the process; now the write fails
    // with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // A thousand players are a thousand sockets: take all the descriptors allowed.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Read again because setrlimit may have failed: the check needs the limit in force.
    getrlimit(RLIMIT_NOFILE, &limit);
    if (rlim_t(options.players) + rlim_t(options.attackers) + 16 > limit.rlim_cur) {
        std::fprintf(stderr, "quellmark-load: %d players need more descriptors than the limit of %llu\n",
                     options.players, static_cast<unsigned long long>(limit.rlim_cur));
        return 2;
    }

    if (options.scenario == "readers")
        return quellmark::load::runReaders(options);
    if (options.scenario == "control")
        return quellmark::load::runControlHammer(options);
    if (options.scenario == "watch") {
        quellmark::load::WatchRun run(options);
        return run.run();
    }
    if (!options.scenario.empty()) {
        quellmark::load::AdversaryRun run(options);
        return run.run();
    }
    quellmark::load::LoadRun run(options);
    return run.run();
}
