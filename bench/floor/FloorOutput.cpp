// SPDX-License-Identifier: GPL-3.0-or-later
// The floor relay's output: batched per pass, or one send per frame.
#include "FloorRelay.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

namespace quellmark::floor {

namespace {
constexpr std::size_t SendEarly = 64u << 10;  // bounds what one pass can pile up per connection
constexpr std::size_t KeepCapacity = 16u << 10;  // an idle connection keeps no more buffer than this
}  // namespace

void FloorRelay::queueFrame(int fd, std::string_view frame)
{
    Connection &c = connections_[fd];
    if (!c.open)
        return;
    if (perFrame_ && c.outStart == c.out.size()) {
        const ssize_t n = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeLater(fd);
            return;
        }
        if (n > 0)
            frame.remove_prefix(std::size_t(n));
        if (frame.empty())
            return;
        c.out.append(frame);
        watchOut(fd, true);
        return;
    }
    if (c.out.size() - c.outStart + frame.size() > maxBehind_) {
        closeLater(fd);
        return;
    }
    c.out.append(frame);
    if (perFrame_)
        return;  // waits for EPOLLOUT behind what is queued
    if (!c.flushQueued) {
        c.flushQueued = true;
        dirty_.push_back(fd);
    }
    // A pass with many names would otherwise hold a list per name for every player.
    if (!c.watchingOut && c.out.size() - c.outStart >= SendEarly)
        sendOnce(fd);
}

// One send of everything queued; what the kernel leaves waits for EPOLLOUT.
void FloorRelay::sendOnce(int fd)
{
    Connection &c = connections_[fd];
    if (!c.open || c.outStart == c.out.size())
        return;
    const ssize_t n = send(fd, c.out.data() + c.outStart, c.out.size() - c.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closeLater(fd);
        return;
    }
    if (n > 0)
        c.outStart += std::size_t(n);
    if (c.outStart < c.out.size()) {
        watchOut(fd, true);
        return;
    }
    c.out.clear();
    c.outStart = 0;
    if (c.out.capacity() > KeepCapacity)
        std::string().swap(c.out);
    watchOut(fd, false);
}

void FloorRelay::flushPass()
{
    // dirty_ may not grow while this runs: sendOnce only closes later, it sends no frame.
    for (const int fd : dirty_) {
        connections_[fd].flushQueued = false;
        sendOnce(fd);
    }
    dirty_.clear();
}

void FloorRelay::watchOut(int fd, bool on)
{
    Connection &c = connections_[fd];
    if (c.watchingOut == on)
        return;
    c.watchingOut = on;
    epoll_event event{};
    event.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
}

}  // namespace quellmark::floor
