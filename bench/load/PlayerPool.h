// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

#include "FrameDecoder.h"

namespace quellmark::load {

int64_t nowNs();
inline int64_t secondsToNs(double seconds)
{
    return int64_t(seconds * 1e9);
}

// Resolves host:port to a loopback address (127.0.0.0/8 or ::1), or one of 198.18.0.0/15, the
// range kept for benchmarks (a veth pair to a network namespace of a run's own); false for
// anything else, so that load never leaves this machine.
bool resolveLoopback(const std::string &host, int port, sockaddr_storage &address, socklen_t &length);

// N players on non-blocking sockets in one epoll set: connects them, greets them, sends what they
// are given (queueing what the system does not take yet) and hands every frame they receive to
// one handler. Every player reads all the time.
class PlayerPool
{
public:
    // index, letter, text, and the time the readiness was seen.
    using FrameHandler = std::function<void(int index, char letter, std::string_view text, int64_t now)>;

    PlayerPool(const sockaddr_storage &address, socklen_t length, int count, FrameHandler onFrame);
    ~PlayerPool();
    PlayerPool(const PlayerPool &) = delete;
    PlayerPool &operator=(const PlayerPool &) = delete;

    // Connects every player, at most `window` of them waiting for their greeting (the "s" frame)
    // at a time, until all are greeted or failed, or the deadline passes.
    void connectAll(int window, int64_t deadlineNs);
    void send(int index, std::string_view bytes);
    bool hasUnsent(int index) const;
    // Waits for readiness until untilNs at most (1 s at most) and handles what is ready.
    void pump(int64_t untilNs);
    // Closes every connection still open, as a player leaving would; the counters stay as they
    // are (a player closed here is neither failed nor dropped).
    void closeAll();

    int size() const { return int(players_.size()); }
    bool gone(int index) const { return players_[std::size_t(index)].gone; }
    int greeted() const { return greeted_; }
    int failed() const { return failed_; }
    int dropped() const { return dropped_; }  // players the server closed after their greeting
    int64_t malformed() const { return malformed_; }
    const std::string &firstError() const { return firstError_; }

private:
    struct Player
    {
        int fd = -1;
        bool connecting = false;
        bool greeted = false;
        bool gone = false;
        bool watchingOut = false;
        FrameDecoder in{""};  // every letter: the server's frames
        std::string out;  // what the system did not take yet
        std::size_t outStart = 0;
    };

    void startConnect(int index);
    void onEvent(int index, uint32_t events, int64_t now);
    void flush(int index);
    void watchOut(int index, bool on);
    void drop(int index);
    void fail(int index, const std::string &error);

    sockaddr_storage address_{};
    socklen_t addressLength_ = 0;
    int epollFd_ = -1;
    std::vector<Player> players_;
    FrameHandler onFrame_;
    int waitingForGreeting_ = 0;
    int greeted_ = 0;
    int failed_ = 0;
    int dropped_ = 0;
    int64_t malformed_ = 0;
    std::string firstError_;
};

// A pool for host:port when that is a loopback address; otherwise says so on stderr and
// returns null (the caller exits with 3).
std::unique_ptr<PlayerPool> makeLoopbackPool(const std::string &host, int port, int count,
                                             PlayerPool::FrameHandler onFrame);

}  // namespace quellmark::load
