#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellmark::floor {

// The plainest relay of the Quellmark frames, as a yardstick for the real server: one thread,
// one epoll set, non-blocking sockets, connections in an array indexed by descriptor. It greets
// (w, u, g, s), relays names as a new player list and chat as "Name:text" to everybody, and
// sends the list again when a player leaves. Nothing else: no game host, no operator.
class FloorRelay
{
public:
    // Listens on 0.0.0.0:port and prints the port it got. Returns false, with a message on
    // stderr, when it cannot.
    bool listenOn(int port);

    // Serves until a fatal error; returns the process's exit code.
    int run();

private:
    struct Connection
    {
        bool open = false;
        std::string name;     // empty until the player names itself
        bool named = false;
        std::string address;  // dotted IPv4, as shown in the player list
        std::string in;       // an unfinished frame
        bool skipping = false;
        std::string out;      // what the kernel refused so far
        std::size_t outStart = 0;
        bool watchingOut = false;
    };

    void acceptAll();
    void readFrom(int fd);
    void flushTo(int fd);
    void handleUnit(int fd, std::string_view unit);
    void sendFrame(int fd, const char *frame, std::size_t size);
    void broadcast(const char *frame, std::size_t size);
    void broadcastPlayerList();
    std::string playerList() const;
    void closeLater(int fd);
    void closePending();
    void watchOut(int fd, bool on);

    int listenFd_ = -1;
    int epollFd_ = -1;
    std::vector<Connection> connections_;  // by descriptor
    std::vector<int> order_;               // descriptors in connection order
    std::vector<int> toClose_;
};

}  // namespace quellmark::floor
