// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "FloorDecoder.h"

namespace quellmark::floor {

// The best plain relay of the Quellmark frames this machine allows, as the yardstick for the
// real server: one thread, one level-triggered epoll set, non-blocking sockets, connections in an
// array indexed by descriptor. It greets (w, u, g, s), relays names as a new player list and chat
// as "Name:text" to everybody, and sends the list again when a player leaves. Nothing else: no
// game host, no operator.
//
// Output is batched: a frame is appended to each recipient's buffer, and when the pass (all that
// one epoll_wait returned) ends, every connection with output gets one send; EPOLLOUT is watched
// only while the kernel left part of it. perFrame instead sends each frame to each recipient at
// once (one send per frame, the buffer only for what the kernel refused), for comparison.
class FloorRelay
{
public:
    // A player with more than maxBehind bytes waiting is dropped.
    static constexpr std::size_t DefaultMaxBehind = 8u << 20;
    explicit FloorRelay(bool perFrame = false, std::size_t maxBehind = DefaultMaxBehind)
        : perFrame_(perFrame)
        , maxBehind_(maxBehind)
    { }

    // Listens on 0.0.0.0:port and prints the port it got. Returns false, with a message on
    // stderr, when it cannot.
    bool listenOn(int port);

    // Serves until a fatal error; returns the process's exit code.
    int run();

private:
    struct Connection
    {
        bool open = false;
        bool named = false;
        std::string name;  // empty until the player names itself
        std::string address;  // dotted IPv4, as shown in the player list
        FloorDecoder in;
        std::string out;  // frames not yet taken by the kernel, from outStart on
        std::size_t outStart = 0;
        bool watchingOut = false;
        bool flushQueued = false;  // already in dirty_ for the end of this pass
    };

    void acceptSome();
    void readFrom(int fd);
    void handleFrame(int fd, char letter, std::string_view text);
    void broadcast(std::string_view frame);
    const std::string &playerListFrame();
    void closeLater(int fd);
    void closePending();

    // Output (FloorOutput.cpp).
    void queueFrame(int fd, std::string_view frame);
    void sendOnce(int fd);
    void flushPass();
    void watchOut(int fd, bool on);

    const bool perFrame_;
    const std::size_t maxBehind_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    std::vector<Connection> connections_;  // by descriptor
    std::vector<int> order_;  // descriptors in connection order
    std::vector<int> toClose_;
    std::vector<int> dirty_;  // connections with output queued in this pass
    std::string listFrame_;  // the player list frame, rebuilt once per change
    bool listStale_ = true;
};

}  // namespace quellmark::floor
