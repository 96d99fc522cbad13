// quellmark-floor [PORT]: the reference relay for the benchmarks (default port 27031; 0 lets the
// system choose, and the port is printed either way).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FloorRelay.h"

int main(int argc, char **argv)
{
    int port = 27031;
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        std::fprintf(stderr, "usage: quellmark-floor [PORT]   (default 27031; 0: any free port)\n");
        return 2;
    }
    if (argc == 2) {
        char *end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        if (*end != '\0' || value < 0 || value > 65535) {
            std::fprintf(stderr, "quellmark-floor: not a port: %s\n", argv[1]);
            return 2;
        }
        port = static_cast<int>(value);
    }
    std::signal(SIGPIPE, SIG_IGN);
    quellmark::floor::FloorRelay relay;
    if (!relay.listenOn(port))
        return 1;
    return relay.run();
}
