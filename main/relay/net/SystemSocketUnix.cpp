// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace quellmark {

// The description's trailing blanks, line breaks and periods are cut.
QString socketErrorText(int number, const char *call)
{
    QString description = QString::fromLocal8Bit(std::strerror(number));
    while (!description.isEmpty() && (description.back().isSpace() || description.back() == QLatin1Char('.')))
        description.chop(1);
    // One pass: a description that holds "%1" itself (Windows has such) stays as it is.
    return QStringLiteral("Windows-Socket-Fehler: %1 (%2), auf API '%3'")
        .arg(description, QString::number(number), QLatin1String(call));
}

QString asyncSocketErrorText(int number)
{
    return QStringLiteral("Asynchroner Socket-Fehler %1").arg(number);
}

ListenResult openListeningSocket(quint16 port, const std::string &address)
{
    sockaddr_storage local{};
    socklen_t localLength = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&local);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&local);
    if (address.empty() || ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        if (address.empty())
            v4->sin_addr.s_addr = htonl(INADDR_ANY);
        v4->sin_port = htons(port);
        localLength = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        localLength = sizeof *v6;
    } else {
        return {-1, socketErrorText(EINVAL, "inet_pton")};
    }
    const int fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, QStringLiteral("Es kann kein neuer Socket erzeugt werden")};

    // Lets a restarted server bind while old connections linger in TIME_WAIT; a port another
    // program listens on still fails to bind.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // "::" means every address, IPv4 ones included, whatever the system's default.
    if (local.ss_family == AF_INET6) {
        const int v6Only = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
    }
#ifdef IP_FREEBIND
    // An address given may not be up yet (a server started at boot before its network); the
    // kernel lets the socket bind to it and serves it once it is there. Also for IPv6 sockets.
    if (!address.empty())
        ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
#endif
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), localLength) != 0) {
        const int error = errno;
        ::close(fd);
        return {-1, socketErrorText(error, "bind")};
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        return {-1, socketErrorText(error, "listen")};
    }
    return {fd, QString()};
}

void closeDescriptor(SocketHandle descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

void shutdownSending(SocketHandle descriptor)
{
    if (descriptor >= 0)
        ::shutdown(descriptor, SHUT_WR);
}

AcceptResult acceptConnection(SocketHandle listening)
{
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return {fd, false};
        if (errno == EINTR)
            continue;
        return {-1, errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM};
    }
}

quint16 localPortOf(SocketHandle descriptor)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&local)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in *>(&local)->sin_port);
}

namespace {

// A failed send or receive: would-block moves nothing, the peer's reset ends the connection with
// its error number, anything else is a failure of the call.
TransferResult transferFailure(int error)
{
    if (error == EAGAIN || error == EWOULDBLOCK)
        return {};
    if (error == ECONNRESET || error == EPIPE)
        return {0, true, error};
    return {0, false, error};
}

}  // namespace

TransferResult receiveSome(SocketHandle descriptor, char *buffer, long size)
{
    for (;;) {
        const ssize_t n = ::recv(descriptor, buffer, std::size_t(size), MSG_DONTWAIT);
        if (n > 0)
            return {long(n), false, 0};
        if (n == 0)
            return {0, true, 0};
        if (errno != EINTR)
            return transferFailure(errno);
    }
}

namespace {

// Up to this many bytes in several pieces are copied into one buffer and sent with send():
// the kernel's walk over a vector of small pieces costs more than the copy (a pass of chat lines
// is mostly frames of a few dozen bytes). Larger output goes as a vector, uncopied.
constexpr std::size_t GatherBytes = 16 * 1024;

TransferResult sendRetrying(SocketHandle descriptor, const msghdr &message)
{
    for (;;) {
        const ssize_t n = ::sendmsg(descriptor, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return {long(n), false, 0};
        if (errno != EINTR)
            return transferFailure(errno);
    }
}

}  // namespace

TransferResult sendPieces(SocketHandle descriptor, const SendPiece *pieces, int count)
{
    count = std::min(count, MaxSendPieces);
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += pieces[i].size;
    msghdr message{};
    if (count > 1 && total <= GatherBytes) {
        char gathered[GatherBytes];
        std::size_t at = 0;
        for (int i = 0; i < count; ++i) {
            std::memcpy(gathered + at, pieces[i].data, pieces[i].size);
            at += pieces[i].size;
        }
        iovec whole{gathered, total};
        message.msg_iov = &whole;
        message.msg_iovlen = 1;
        return sendRetrying(descriptor, message);
    }
    iovec vector[MaxSendPieces];
    for (int i = 0; i < count; ++i)
        vector[i] = iovec{const_cast<char *>(pieces[i].data), pieces[i].size};
    message.msg_iov = vector;
    message.msg_iovlen = std::size_t(count);
    return sendRetrying(descriptor, message);
}

long unacknowledgedBytes(SocketHandle descriptor)
{
#ifdef SIOCOUTQ
    int bytes = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &bytes) != 0)
        return 0;
    return bytes;
#else
    (void)descriptor;
    return 0;
#endif
}

#ifndef __linux__
long peerWindowBytes(SocketHandle)
{
    return -1;
}
#endif

long waitingToReceive(SocketHandle descriptor)
{
    int bytes = 0;
    if (::ioctl(descriptor, FIONREAD, &bytes) != 0)
        return 0;
    return bytes;
}

void prepareConnection(SocketHandle descriptor, int sendBufferBytes)
{
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void peerOf(SocketHandle descriptor, std::string &address, quint16 &port)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char text[INET6_ADDRSTRLEN] = {};
    address.clear();
    port = 0;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return;
    if (peer.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&peer);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) {
            address = text;
            port = ntohs(v4->sin_port);
        }
    } else if (peer.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&peer);
        // An IPv4 player of a socket that takes both shows as the IPv4 address it is.
        const bool mapped = IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
        if (mapped ? ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text)
                   : ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
            address = text;
            port = ntohs(v6->sin6_port);
        }
    }
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace quellmark
