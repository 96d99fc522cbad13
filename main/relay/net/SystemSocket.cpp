/*
 * Wraps the POSIX socket calls that a relay of TCP connections over IPv4 needs. A listening socket
 * is opened first, connections are then accepted from it and set up, and data moves through the
 * receive and send functions without blocking. Failures come back as values: a finished text when
 * opening the listener, and byte count, end of connection and error number for transfers. Calls
 * broken off by a signal are repeated inside the accept and transfer functions, so their callers
 * don't see EINTR. The remaining functions query a connection's addresses and queues or raise the
 * process's descriptor limit.
 */
#include "SystemSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace quellmark {

// The description's trailing blanks, line breaks and periods are cut.
QString socketErrorText(int number, const char *call)
{
    QString description = QString::fromLocal8Bit(std::strerror(number));
    while (!description.isEmpty()
           && (description.back().isSpace() || description.back() == QLatin1Char('.')))
        description.chop(1);
    return QStringLiteral("Windows-Socket-Fehler: %1 (%2), auf API '%3'")
        .arg(description)
        .arg(number)
        .arg(QLatin1String(call));
}

QString asyncSocketErrorText(int number)
{
    return QStringLiteral("Asynchroner Socket-Fehler %1").arg(number);
}

ListenResult openListeningSocket(quint16 port)
{
    // The flags are set as the socket is created, leaving no moment in which a program started by
    // another thread could inherit it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, QStringLiteral("Es kann kein neuer Socket erzeugt werden")};

    // Lets a restarted server bind while old connections linger in TIME_WAIT; a port another
    // program listens on still fails to bind.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // With port 0 the system picks a free port, which localPortOf() then tells.
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Saved before the close, which may overwrite errno.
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

void closeDescriptor(int descriptor)
{
    // Negative values are skipped, so the -1 of a failed open or accept may be passed in.
    if (descriptor >= 0)
        ::close(descriptor);
}

AcceptResult acceptConnection(int listening)
{
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return {fd, false};
        if (errno == EINTR)
            continue;
        // True means that descriptors or kernel memory ran out, a shortage that may pass; an empty
        // queue (EAGAIN) and other errors give false.
        return {-1, errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM};
    }
}

quint16 localPortOf(int descriptor)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    // The port arrives in network byte order; a failed query has already returned 0.
    return ntohs(local.sin_port);
}

namespace {

// A failed send or receive: would-block moves nothing, the peer's reset ends the connection with
// its error number, anything else is a failure of the call.
TransferResult transferFailure(int error)
{
    // All zero and false, so "try again later" differs from a close, which sets the flag, and from
    // an error, which sets the number.
    if (error == EAGAIN || error == EWOULDBLOCK)
        return {};
    if (error == ECONNRESET || error == EPIPE)
        return {0, true, error};
    return {0, false, error};
}

}  // namespace

// size must be above zero: a receive of no bytes also returns 0 and would be taken for the peer's
// close.
TransferResult receiveSome(int descriptor, char *buffer, long size)
{
    for (;;) {
        const ssize_t n = ::recv(descriptor, buffer, std::size_t(size), MSG_DONTWAIT);
        if (n > 0)
            return {long(n), false, 0};
        // The peer closed in an orderly way: the connection is over, with error number 0 to tell
        // it from a reset.
        if (n == 0)
            return {0, true, 0};
        if (errno != EINTR)
            return transferFailure(errno);
    }
}

TransferResult sendSome(int descriptor, const char *data, long size)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the process. Fewer bytes than size may be taken, and the rest is the
        // caller's to send.
        const ssize_t n = ::send(descriptor, data, std::size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return {long(n), false, 0};
        if (errno != EINTR)
            return transferFailure(errno);
    }
}

TransferResult sendPieces(int descriptor, const iovec *pieces, int count)
{
    // Sends several buffers in one call, in order. The count returned may end inside a piece: of
    // pieces of 10 and 20 bytes, 15 means that the second still has 15 to go.
    msghdr message{};
    message.msg_iov = const_cast<iovec *>(pieces);
    message.msg_iovlen = std::size_t(count);
    for (;;) {
        const ssize_t n = ::sendmsg(descriptor, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return {long(n), false, 0};
        if (errno != EINTR)
            return transferFailure(errno);
    }
}

long unacknowledgedBytes(int descriptor)
{
#ifdef SIOCOUTQ
    // On Linux this counts what is still in the send queue, both unsent and sent without
    // acknowledgement. A failed query gives 0, the same as an empty queue.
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
long peerWindowBytes(int)
{
    // Negative, so that it can't be mistaken for a window of zero bytes.
    return -1;
}
#endif

long waitingToReceive(int descriptor)
{
    // Asks how much is buffered without taking any of it; 0 also stands for a failed query.
    int bytes = 0;
    if (::ioctl(descriptor, FIONREAD, &bytes) != 0)
        return 0;
    return bytes;
}

void prepareConnection(int descriptor)
{
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &PlayerSendBufferBytes, sizeof PlayerSendBufferBytes);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    // Switches off Nagle's algorithm, so small writes go out at once instead of waiting for
    // earlier data to be acknowledged.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void peerOf(int descriptor, std::string &address, quint16 &port)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    // Address and port are set together or cleared together, so a failure leaves no stale half
    // behind.
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &length) == 0
        && peer.sin_family == AF_INET && ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) {
        address = text;
        port = ntohs(peer.sin_port);
    } else {
        address.clear();
        port = 0;
    }
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    // Raises the soft limit to the hard one, which needs no privilege; if either call fails, the
    // old limit stays in force.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace quellmark
