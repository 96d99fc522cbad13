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

constexpr std::size_t MaxFrame = 1024;          // marker and terminator included
constexpr std::size_t MaxText = MaxFrame - 3;
constexpr std::size_t MaxQueued = 8u << 20;     // a player this far behind is dropped
constexpr std::string_view Unnamed = "(unnamed)";

// Writes marker, letter and text (cut before a UTF-8 sequence the limit would split) and the
// terminator into out, which holds MaxFrame bytes. Returns the frame's size.
std::size_t assemble(char *out, char letter, std::string_view head, std::string_view text)
{
    std::size_t room = MaxText;
    out[0] = '\xff';
    out[1] = letter;
    std::size_t n = std::min(head.size(), room);
    if (n > 0)  // an empty view may have no data pointer at all
        std::memcpy(out + 2, head.data(), n);
    room -= n;
    std::size_t take = std::min(text.size(), room);
    if (take < text.size())
        while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
            --take;
    if (take > 0)
        std::memcpy(out + 2 + n, text.data(), take);
    n += take;
    out[2 + n] = '\0';
    return n + 3;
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
    std::printf("quellmark-floor: listening on port %d\n", ntohs(address.sin_port));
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
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(epollFd_, events, 256, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("quellmark-floor: epoll_wait");
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd_) {
                acceptAll();
                continue;
            }
            if (!connections_[fd].open)
                continue;
            if (events[i].events & EPOLLOUT)
                flushTo(fd);
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                readFrom(fd);
        }
        closePending();
    }
}

void FloorRelay::acceptAll()
{
    for (;;) {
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
        if (static_cast<std::size_t>(fd) >= connections_.size())
            connections_.resize(static_cast<std::size_t>(fd) * 2 + 16);
        Connection &c = connections_[fd];
        c = Connection();
        c.open = true;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        c.address = text;
        order_.push_back(fd);

        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);

        char frame[MaxFrame];
        sendFrame(fd, frame, assemble(frame, 'w', {}, "Welcome to the Quellmark floor relay"));
        const std::string list = playerList();  // to the newcomer alone: a join is not announced
        sendFrame(fd, frame, assemble(frame, 'u', {}, list));
        sendFrame(fd, frame, assemble(frame, 'g', {}, "1Looking for new game host"));
        sendFrame(fd, frame, assemble(frame, 's', {}, {}));
    }
}

void FloorRelay::readFrom(int fd)
{
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closeLater(fd);
        return;
    }
    if (n < 0)
        return;
    std::string_view bytes(buffer, static_cast<std::size_t>(n));
    while (!bytes.empty() && connections_[fd].open) {
        Connection &c = connections_[fd];
        const std::size_t zero = bytes.find('\0');
        if (c.skipping) {
            if (zero == std::string_view::npos)
                return;
            c.skipping = false;
            bytes.remove_prefix(zero + 1);
            continue;
        }
        const std::size_t available = zero == std::string_view::npos ? bytes.size() : zero;
        if (c.in.size() + available >= MaxFrame) {
            c.in.clear();  // longer than any frame: dropped up to its terminator
            c.skipping = true;
            continue;
        }
        if (zero == std::string_view::npos) {
            c.in.append(bytes);
            return;
        }
        if (c.in.empty()) {
            handleUnit(fd, bytes.substr(0, zero));
        } else {
            std::string unit = std::move(c.in);
            c.in.clear();
            unit.append(bytes.substr(0, zero));
            handleUnit(fd, unit);
        }
        bytes.remove_prefix(zero + 1);
    }
}

void FloorRelay::handleUnit(int fd, std::string_view unit)
{
    if (unit.size() < 2 || unit[0] != '\xff')
        return;
    Connection &c = connections_[fd];
    if (unit[1] == 'n') {
        c.name.assign(unit.substr(2));
        c.named = true;
        broadcastPlayerList();
    } else if (unit[1] == 'm') {
        char frame[MaxFrame];
        const std::string head = (c.named ? c.name : std::string(Unnamed)) + ':';
        broadcast(frame, assemble(frame, 'm', head, unit.substr(2)));
    }
}

void FloorRelay::broadcastPlayerList()
{
    char frame[MaxFrame];
    broadcast(frame, assemble(frame, 'u', {}, playerList()));
}

std::string FloorRelay::playerList() const
{
    // Only as many whole lines as fit in one frame.
    std::string list;
    for (const int fd : order_) {
        const Connection &c = connections_[fd];
        if (!c.open)
            continue;
        const std::size_t before = list.size();
        list += c.named ? c.name : Unnamed;
        list += " (";
        list += c.address;
        list += ")\r\n";
        if (list.size() > MaxText) {
            list.resize(before);
            break;
        }
    }
    return list;
}

void FloorRelay::broadcast(const char *frame, std::size_t size)
{
    for (const int fd : order_)
        if (connections_[fd].open)
            sendFrame(fd, frame, size);
}

void FloorRelay::sendFrame(int fd, const char *frame, std::size_t size)
{
    Connection &c = connections_[fd];
    if (!c.open)
        return;
    std::size_t sent = 0;
    if (c.out.size() == c.outStart) {
        const ssize_t n = send(fd, frame, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeLater(fd);
            return;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == size)
            return;
    }
    if (c.out.size() - c.outStart + size - sent > MaxQueued) {
        closeLater(fd);
        return;
    }
    c.out.append(frame + sent, size - sent);
    watchOut(fd, true);
}

void FloorRelay::flushTo(int fd)
{
    Connection &c = connections_[fd];
    while (c.outStart < c.out.size()) {
        const ssize_t n = send(fd, c.out.data() + c.outStart, c.out.size() - c.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno != EINTR) {
                closeLater(fd);
                return;
            }
            continue;
        }
        c.outStart += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.outStart = 0;
    watchOut(fd, false);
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

void FloorRelay::closeLater(int fd)
{
    Connection &c = connections_[fd];
    if (!c.open)
        return;
    c.open = false;  // receives nothing more; the descriptor stays reserved until closePending
    toClose_.push_back(fd);
}

void FloorRelay::closePending()
{
    // Each departure sends the list to the rest, which may drop more players (a failed send):
    // they are queued behind and handled in turn.
    for (std::size_t i = 0; i < toClose_.size(); ++i) {
        const int fd = toClose_[i];
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        connections_[fd] = Connection();
        order_.erase(std::find(order_.begin(), order_.end(), fd));
        broadcastPlayerList();
    }
    toClose_.clear();
}

}  // namespace quellmark::floor
