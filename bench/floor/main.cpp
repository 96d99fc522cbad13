// quellmark-floor [--per-frame] [PORT]: the reference relay for the benchmarks (default port
// 27031; 0 lets the system choose, and the port is printed either way). Output is sent once per
// connection at the end of each pass; --per-frame sends every frame to every recipient at once.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FloorRelay.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: quellmark-floor [--per-frame] [PORT]   (default 27031; 0: any free port)\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    int port = 27031;
    bool perFrame = false;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--per-frame") == 0) {
            perFrame = true;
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
    quellmark::floor::FloorRelay relay(perFrame);
    if (!relay.listenOn(port))
        return 1;
    return relay.run();
}
