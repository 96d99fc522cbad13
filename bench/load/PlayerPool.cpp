// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerPool.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quellmark::load {

// Monotonic, so wall clock changes do not disturb deadlines or measured times; a value has meaning
// only against another reading.
int64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool resolveLoopback(const std::string &host, int port, sockaddr_storage &address, socklen_t &length)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0)
        return false;
    bool loopback = false;
    for (addrinfo *a = result; a && !loopback; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            // 198.18.0.0/15 is kept for benchmarks (RFC 2544): a network a test made of its own.
            const uint32_t v4 = ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
            loopback = (v4 >> 24) == 127 || (v4 >> 17) == (0xC612u >> 1);
        } else if (a->ai_family == AF_INET6)
            loopback = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
        if (loopback) {
            std::memcpy(&address, a->ai_addr, a->ai_addrlen);
            length = a->ai_addrlen;
        }
    }
    freeaddrinfo(result);
    return loopback;
}

std::unique_ptr<PlayerPool> makeLoopbackPool(const std::string &host, int port, int count,
                                             PlayerPool::FrameHandler onFrame)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!resolveLoopback(host, port, address, length)) {
        std::fprintf(stderr,
                     "quellmark-load: %s is neither a loopback address nor one of 198.18.0.0/15; load stays "
                     "on this machine\n",
                     host.c_str());
        return nullptr;
    }
    return std::make_unique<PlayerPool>(address, length, count, std::move(onFrame));
}

// players_ gets its full size here and is not resized later, so a Player reference stays valid
// while a frame handler calls back into the pool.
PlayerPool::PlayerPool(const sockaddr_storage &address, socklen_t length, int count, FrameHandler onFrame)
    : address_(address)
    , addressLength_(length)
    , epollFd_(epoll_create1(EPOLL_CLOEXEC))
    , players_(std::size_t(count))
    , onFrame_(std::move(onFrame))
{ }

PlayerPool::~PlayerPool()
{
    closeAll();
    close(epollFd_);
}

void PlayerPool::closeAll()
{
    for (Player &p : players_) {
        if (p.fd >= 0)
            close(p.fd);
        // With fd at -1 the destructor can run this again after an explicit call without closing a
        // descriptor twice.
        p.fd = -1;
        p.gone = true;
    }
}

void PlayerPool::connectAll(int window, int64_t deadlineNs)
{
    int next = 0;
    // A player dropped after its greeting stays counted in greeted_, so a later drop does not keep
    // this loop running.
    while (greeted_ + failed_ < size() && nowNs() < deadlineNs) {
        while (next < size() && waitingForGreeting_ < window)
            startConnect(next++);
        pump(deadlineNs);
    }
}

// For sockets that fail before startConnect counts them as waiting; unlike drop, it leaves
// waitingForGreeting_ alone.
void PlayerPool::fail(int index, const std::string &error)
{
    Player &p = players_[std::size_t(index)];
    if (firstError_.empty())
        firstError_ = error;
    if (p.fd >= 0)
        close(p.fd);
    p.fd = -1;
    p.gone = true;
    ++failed_;
}

void PlayerPool::startConnect(int index)
{
    Player &p = players_[std::size_t(index)];
    p.fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (p.fd < 0) {
        fail(index, std::string("socket: ") + std::strerror(errno));
        return;
    }
    const int one = 1;
    // Without this, Nagle's algorithm could hold back small frames until earlier data is
    // acknowledged, which would show up as latency.
    setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(p.fd, reinterpret_cast<sockaddr *>(&address_), addressLength_) != 0 && errno != EINPROGRESS) {
        fail(index, std::string("connect: ") + std::strerror(errno));
        return;
    }
    p.connecting = true;
    ++waitingForGreeting_;
    epoll_event event{};
    // EPOLLOUT is what reports the end of a non-blocking connect, so it is watched from the start
    // and watchingOut has to say so.
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u64 = uint64_t(index);
    p.watchingOut = true;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, p.fd, &event);
}

void PlayerPool::pump(int64_t untilNs)
{
    epoll_event events[512];
    const int64_t left = untilNs - nowNs();
    // Rounded up to whole milliseconds: 1,500,000 ns left waits 2 ms, and 1 ns waits 1 ms instead
    // of spinning on a zero timeout.
    const int timeoutMs = left <= 0 ? 0 : int(std::min<int64_t>((left + 999999) / 1000000, 1000));
    const int n = epoll_wait(epollFd_, events, 512, timeoutMs);
    if (n <= 0)
        return;
    // One reading serves the whole batch, so time spent handling earlier events is not left out of
    // the latency of later ones.
    const int64_t now = nowNs();
    for (int i = 0; i < n; ++i)
        onEvent(int(events[i].data.u64), events[i].events, now);
}

void PlayerPool::onEvent(int index, uint32_t events, int64_t now)
{
    Player &p = players_[std::size_t(index)];
    // An earlier event in the same batch may have dropped this player, for instance when the
    // handler sent to it.
    if (p.gone)
        return;
    if (p.connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        int error = 0;
        socklen_t length = sizeof error;
        // Readiness alone does not tell success from failure; SO_ERROR holds the result of the
        // connect.
        getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            if (firstError_.empty())
                firstError_ = std::string("connect: ") + std::strerror(error);
            drop(index);
            return;
        }
        p.connecting = false;
        // An idle socket is nearly always writable, so leaving EPOLLOUT on with nothing queued
        // would wake every pump at once.
        watchOut(index, p.outStart < p.out.size());
    } else if (events & EPOLLOUT) {
        flush(index);
        if (p.gone)
            return;
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
        return;
    // Shared by all players, as its bytes are fed to the decoder before the next recv. Whatever
    // does not fit is reported again by the next epoll_wait.
    static char buffer[256 * 1024];
    const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        drop(index);
        return;
    }
    if (n < 0)
        return;
    p.in.feed(
        std::string_view(buffer, std::size_t(n)),
        [&](char letter, std::string_view text) {
            // Only the first "s" frame frees a place in the connect window; later ones just reach
            // the handler.
            if (letter == 's' && !p.greeted) {
                p.greeted = true;
                ++greeted_;
                --waitingForGreeting_;
            }
            onFrame_(index, letter, text, now);
        },
        [&](FrameDecoder::Skipped, std::string_view) { ++malformed_; });
}

void PlayerPool::send(int index, std::string_view bytes)
{
    Player &p = players_[std::size_t(index)];
    if (p.gone)
        return;
    // Writing directly is allowed only with an empty queue; otherwise these bytes would overtake
    // older ones and break up the frames.
    if (p.outStart == p.out.size() && !p.connecting) {
        const ssize_t n = ::send(p.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            drop(index);
            return;
        }
        if (n > 0)
            bytes.remove_prefix(std::size_t(n));
        if (bytes.empty())
            return;
    }
    p.out.append(bytes);
    if (!p.connecting)
        watchOut(index, true);
}

bool PlayerPool::hasUnsent(int index) const
{
    const Player &p = players_[std::size_t(index)];
    return p.outStart < p.out.size();
}

void PlayerPool::flush(int index)
{
    Player &p = players_[std::size_t(index)];
    while (p.outStart < p.out.size()) {
        const ssize_t n =
            ::send(p.fd, p.out.data() + p.outStart, p.out.size() - p.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // EPOLLOUT stays on here, so a later pump resumes from outStart.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno != EINTR) {
                drop(index);
                return;
            }
            continue;
        }
        p.outStart += std::size_t(n);
    }
    p.out.clear();
    p.outStart = 0;
    watchOut(index, false);
}

void PlayerPool::watchOut(int index, bool on)
{
    Player &p = players_[std::size_t(index)];
    // watchingOut mirrors what epoll was last told, which saves a system call when nothing
    // changes.
    if (p.watchingOut == on)
        return;
    p.watchingOut = on;
    epoll_event event{};
    event.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.u64 = uint64_t(index);
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, p.fd, &event);
}

void PlayerPool::drop(int index)
{
    Player &p = players_[std::size_t(index)];
    if (p.gone)
        return;
    p.gone = true;
    // A player lost before its greeting still holds a place in the window and has to give it back,
    // or connectAll would start fewer players.
    if (p.greeted) {
        ++dropped_;
    } else {
        ++failed_;
        --waitingForGreeting_;
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, p.fd, nullptr);
    close(p.fd);
    p.fd = -1;
}

}  // namespace quellmark::load
