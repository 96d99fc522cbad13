// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-floor [--per-frame] [--max-behind MIB] [PORT]: the reference relay for the benchmarks
// (default port 27031; 0 lets the system choose, and the port is printed either way). Output is
// sent once per connection at the end of each pass; --per-frame sends every frame to every
// recipient at once. A player more than MIB mebibytes behind (default 8) is dropped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FloorRelay.h"

namespace {

int usage()
{
    std::fprintf(
        stderr, "usage: quellmark-floor [--per-frame] [--max-behind MIB] [PORT]   (default 27031; 0: any free port)\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    int port = 27031;
    bool perFrame = false;
    bool havePort = false;
    std::size_t maxBehind = quellmark::floor::FloorRelay::DefaultMaxBehind;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--per-frame") == 0) {
            perFrame = true;
            continue;
        }
        if (std::strcmp(argv[i], "--max-behind") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long mebibytes = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || mebibytes < 1 || mebibytes > 65536) {
                std::fprintf(stderr, "quellmark-floor: not a size in MiB: %s\n", argv[i]);
                return 2;
            }
            maxBehind = std::size_t(mebibytes) << 20;
            continue;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 || havePort)
            return usage();
        char *end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (*argv[i] == '\0' || *end != '\0' || value < 0 || value > 65535) {
            std::fprintf(stderr, "quellmark-floor: not a port: %s\n", argv[i]);
            return 2;
        }
        port = static_cast<int>(value);
        havePort = true;
    }
    std::signal(SIGPIPE, SIG_IGN);
    quellmark::floor::FloorRelay relay(perFrame, maxBehind);
    if (!relay.listenOn(port))
        return 1;
    return relay.run();
}
