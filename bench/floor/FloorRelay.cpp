// SPDX-License-Identifier: GPL-3.0-or-later
#include "FloorRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quellmark::floor {

namespace {

// One thread waits in epoll, accepts players, reads their frames and passes names and chat on to
// everybody connected, the sender included. listenOn has to succeed before run, as it opens the
// descriptors the loop uses. Received bytes pass through the connection's decoder to handleFrame,
// which broadcasts the resulting frame in connection order. Closing takes two steps: closeLater
// only marks the connection, and closePending frees the descriptor at the end of the pass, so a
// newcomer cannot take its number while the pass still refers to it.
constexpr std::string_view Unnamed = "(unnamed)";
constexpr int EventsPerPass = 256;
// Newcomers beyond this wait in the listen queue; level-triggered epoll reports them again on the
// next pass.
constexpr int AcceptsPerPass = 64;

// Marker, letter, head and text (cut to the frame limit, before a UTF-8 sequence the limit
// would split) and the terminator, appended to out.
void appendFrame(std::string &out, char letter, std::string_view head, std::string_view text)
{
    // Cut first, so that the subtraction below cannot wrap around.
    head = head.substr(0, MaxText);
    // A head of 4 bytes leaves 1021 - 4 = 1017 for the text. text[take] is the first byte left
    // out: if a three-byte character occupies bytes 1015 to 1017, take steps back over its
    // continuation bytes from 1017 to 1015, and the character is dropped whole.
    std::size_t take = std::min(text.size(), MaxText - head.size());
    if (take < text.size())
        while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
            --take;
    out += Marker;
    out += letter;
    out += head;
    out += text.substr(0, take);
    out += '\0';
}

}  // namespace

bool FloorRelay::listenOn(int port)
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listenFd_, SOMAXCONN) != 0) {
        std::fprintf(stderr, "quellmark-floor: cannot listen on port %d: %s\n", port, std::strerror(errno));
        return false;
    }
    // Port 0 lets the system choose; whoever started the relay learns the port from this line.
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("quellmark-floor: listening on port %d\nquellmark-floor: %s\n", ntohs(address.sin_port),
                perFrame_ ? "one send per frame and recipient" : "one send per connection and pass");
    // Into a pipe, stdout is block-buffered, and the reader would wait for the port line.
    std::fflush(stdout);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listenFd_;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
    return true;
}

int FloorRelay::run()
{
    epoll_event events[EventsPerPass];
    for (;;) {
        const int n = epoll_wait(epollFd_, events, EventsPerPass, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("quellmark-floor: epoll_wait");
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd_) {
                acceptSome();
                continue;
            }
            Connection &c = connections_[fd];
            // An earlier event of this pass may have marked this connection for closing, for
            // instance because a broadcast put it over the limit.
            if (!c.open)
                continue;
            if (events[i].events & EPOLLOUT) {
                // When batching, the send waits for the end of the pass, so that frames queued by
                // later events go out with it. flushQueued keeps the descriptor in dirty_ only
                // once.
                if (perFrame_) {
                    sendOnce(fd);
                } else if (!c.flushQueued) {
                    c.flushQueued = true;
                    dirty_.push_back(fd);
                }
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                readFrom(fd);
        }
        // A failed send closes a player, whose departure sends the list to the rest: bounded,
        // as every round removes at least one connection.
        do {
            // Closing comes first, so that the player lists it queues leave in the flush right
            // after. A send that fails there refills toClose_ and calls for another round.
            closePending();
            flushPass();
        } while (!toClose_.empty());
    }
}

void FloorRelay::acceptSome()
{
    for (int i = 0; i < AcceptsPerPass; ++i) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                std::perror("quellmark-floor: accept");
            return;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Grows with room to spare: descriptor 40 makes 96 slots. This moves the connections, so
        // no reference to one may be held across it.
        if (static_cast<std::size_t>(fd) >= connections_.size())
            connections_.resize(static_cast<std::size_t>(fd) * 2 + 16);
        Connection &c = connections_[fd];
        c = Connection();
        c.open = true;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        c.address = text;
        // Before the greeting is built, so that its list already includes the newcomer.
        order_.push_back(fd);
        listStale_ = true;

        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);

        // The greeting, to the newcomer alone: a join is not announced to the others.
        std::string greeting;
        appendFrame(greeting, 'w', {}, "Welcome to the Quellmark floor relay");
        greeting += playerListFrame();
        appendFrame(greeting, 'g', {}, "1Looking for new game host");
        appendFrame(greeting, 's', {}, {});
        if (perFrame_) {
            for (std::string_view rest = greeting; !rest.empty();) {
                const std::size_t end = rest.find('\0') + 1;
                queueFrame(fd, rest.substr(0, end));
                rest.remove_prefix(end);
            }
        } else {
            queueFrame(fd, greeting);
        }
    }
}

void FloorRelay::readFrom(int fd)
{
    // One receive per event: a busy player cannot hold the pass.
    static char buffer[65536];
    // All connections share the buffer: feed copies an unfinished frame into the decoder before it
    // returns. Bytes beyond 65536 stay in the socket for the next pass.
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closeLater(fd);
        return;
    }
    if (n < 0)
        return;
    // handleFrame may mark this very connection closed while feed is running. The decoder survives
    // that, as the slot is reset only in closePending, and the remaining frames are ignored.
    connections_[fd].in.feed(std::string_view(buffer, std::size_t(n)),
                             [&](char letter, std::string_view text) { handleFrame(fd, letter, text); });
}

void FloorRelay::handleFrame(int fd, char letter, std::string_view text)
{
    Connection &c = connections_[fd];
    if (!c.open)
        return;
    if (letter == 'n') {
        c.name.assign(text);
        c.named = true;
        listStale_ = true;
        broadcast(playerListFrame());
    } else {
        // The flag decides, not the text: a player who sent an empty name chats as ":hi", not
        // "(unnamed):hi".
        std::string head = c.named ? c.name : std::string(Unnamed);
        head += ':';
        std::string frame;
        appendFrame(frame, 'm', head, text);
        broadcast(frame);
    }
}

// queueFrame may call closeLater, which leaves order_ and the bytes of listFrame_ untouched, so
// both the loop and the view stay valid.
void FloorRelay::broadcast(std::string_view frame)
{
    for (const int fd : order_)
        queueFrame(fd, frame);
}

const std::string &FloorRelay::playerListFrame()
{
    if (!listStale_)
        return listFrame_;
    // Only as many whole lines as fit in one frame.
    std::string list;
    for (const int fd : order_) {
        const Connection &c = connections_[fd];
        if (!c.open)
            continue;
        const std::size_t before = list.size();
        list += c.named ? std::string_view(c.name) : Unnamed;
        list += " (";
        list += c.address;
        list += ")\r\n";
        // With 1010 bytes listed, a line of 20 would make 1030, over 1021: it is taken off again,
        // and the players after it are left out too.
        if (list.size() > MaxText) {
            list.resize(before);
            break;
        }
    }
    listFrame_.clear();
    appendFrame(listFrame_, 'u', {}, list);
    listStale_ = false;
    return listFrame_;
}

void FloorRelay::closeLater(int fd)
{
    Connection &c = connections_[fd];
    // Lets a descriptor into toClose_ only once, so that closePending never closes it twice.
    if (!c.open)
        return;
    c.open = false;  // receives nothing more; the descriptor stays reserved until closePending
    listStale_ = true;
    toClose_.push_back(fd);
}

void FloorRelay::closePending()
{
    // Each departure sends the list to the rest, which may drop more players (a send that
    // failed at once): they are queued behind and handled in turn.
    for (std::size_t i = 0; i < toClose_.size(); ++i) {
        const int fd = toClose_[i];
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        const bool queued = connections_[fd].flushQueued;
        connections_[fd] = Connection();
        connections_[fd].flushQueued = queued;  // its place in dirty_ is still taken
        order_.erase(std::find(order_.begin(), order_.end(), fd));
        listStale_ = true;
        broadcast(playerListFrame());
    }
    toClose_.clear();
}

}  // namespace quellmark::floor
