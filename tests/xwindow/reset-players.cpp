// SPDX-License-Identifier: GPL-3.0-or-later
// Connects players to the server at 127.0.0.1:PORT, waits until each has been greeted, then
// resets every connection (close with a zero linger time), as crashing clients would.
// Usage: reset-players PORT COUNT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT COUNT\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<unsigned short>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::vector<int> players;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0) {
            std::perror("connect");
            return 1;
        }
        // The greeting's first bytes: the server has taken the player in.
        pollfd greeted{fd, POLLIN, 0};
        char byte;
        if (::poll(&greeted, 1, 10000) != 1 || ::recv(fd, &byte, 1, 0) != 1) {
            std::fprintf(stderr, "player %d was not greeted\n", i + 1);
            return 1;
        }
        players.push_back(fd);
    }
    const linger abortive{1, 0};
    for (const int fd : players) {
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd);
    }
    return 0;
}
