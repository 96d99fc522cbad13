// SPDX-License-Identifier: GPL-3.0-or-later
// The relay's sockets on Windows: Winsock 2, with the system's own error numbers and wording.
#include "SystemSocket.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "SystemWords.h"

namespace quellmark {

namespace {

// WSAStartup once for the process, before the first socket; its result stays the answer.
int startWinsock()
{
    static const int result = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

SOCKET socketOf(SocketHandle handle)
{
    return SOCKET(handle);
}

// A failed send or receive: would-block moves nothing, the peer's reset or abort ends the
// connection with its error number, anything else is a failure of the call.
TransferResult transferFailure(int error)
{
    if (error == WSAEWOULDBLOCK)
        return {};
    if (error == WSAECONNRESET || error == WSAECONNABORTED)
        return {0, true, error};
    return {0, false, error};
}

void setNonBlocking(SOCKET socket)
{
    u_long on = 1;
    ::ioctlsocket(socket, FIONBIO, &on);
}

}  // namespace

// The system's description, in the user's language, without its trailing blanks, line breaks and
// periods.
QString socketErrorText(int number, const char *call)
{
    QString description = QString::fromStdString(systemWords(DWORD(number)));
    if (description.isEmpty())
        description = QStringLiteral("Unknown error %1").arg(number);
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
    if (const int error = startWinsock(); error != 0)
        return {NoSocket, socketErrorText(error, "WSAStartup")};
    sockaddr_storage local{};
    int localLength = 0;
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
        return {NoSocket, socketErrorText(WSAEINVAL, "inet_pton")};
    }
    // Not inherited: the window program and anything else this process starts must not hold
    // the players' port.
    const SOCKET socket = ::WSASocketW(local.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return {NoSocket, QStringLiteral("Es kann kein neuer Socket erzeugt werden")};

    // SO_REUSEADDR would let a second program bind the port this one listens on; the exclusive
    // use keeps it, so that a second copy is told the address is in use.
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
    // "::" means every address, IPv4 ones included, whatever the system's default.
    if (local.ss_family == AF_INET6) {
        const DWORD v6Only = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) ? 0 : 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&v6Only), sizeof v6Only);
    }
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&local), localLength) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        return {NoSocket, socketErrorText(error, "bind")};
    }
    if (::listen(socket, SOMAXCONN) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        return {NoSocket, socketErrorText(error, "listen")};
    }
    setNonBlocking(socket);
    return {SocketHandle(socket), QString()};
}

void closeDescriptor(SocketHandle descriptor)
{
    if (descriptor != NoSocket)
        ::closesocket(socketOf(descriptor));
}

void shutdownSending(SocketHandle descriptor)
{
    if (descriptor != NoSocket)
        ::shutdown(socketOf(descriptor), SD_SEND);
}

AcceptResult acceptConnection(SocketHandle listening)
{
    for (;;) {
        const SOCKET socket = ::accept(socketOf(listening), nullptr, nullptr);
        if (socket != INVALID_SOCKET)
            return {SocketHandle(socket), false};
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR)
            continue;
        return {NoSocket, error == WSAEMFILE || error == WSAENOBUFS};
    }
}

quint16 localPortOf(SocketHandle descriptor)
{
    sockaddr_storage local{};
    int length = sizeof local;
    if (::getsockname(socketOf(descriptor), reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&local)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in *>(&local)->sin_port);
}

TransferResult receiveSome(SocketHandle descriptor, char *buffer, long size)
{
    for (;;) {
        const int n = ::recv(socketOf(descriptor), buffer, int(std::min<long>(size, 1 << 30)), 0);
        if (n > 0)
            return {long(n), false, 0};
        if (n == 0)
            return {0, true, 0};
        const int error = ::WSAGetLastError();
        if (error != WSAEINTR)
            return transferFailure(error);
    }
}

// Winsock tells of room to write again only after a send that would have blocked: a send that
// took part of the pieces is followed by another until the system refuses, so that "less than
// offered" means, as on Unix, that the system is full and will say when it has room.
TransferResult sendPieces(SocketHandle descriptor, const SendPiece *pieces, int count)
{
    WSABUF buffers[MaxSendPieces];
    count = std::min(count, MaxSendPieces);
    for (int i = 0; i < count; ++i)
        buffers[i] = WSABUF{ULONG(pieces[i].size), const_cast<char *>(pieces[i].data)};
    long total = 0;
    int first = 0;
    while (first < count) {
        DWORD sent = 0;
        if (::WSASend(socketOf(descriptor), buffers + first, DWORD(count - first), &sent, 0, nullptr, nullptr) != 0) {
            const int error = ::WSAGetLastError();
            if (error == WSAEINTR)
                continue;
            if (error == WSAEWOULDBLOCK || total > 0)
                return {total, false, 0};
            return transferFailure(error);
        }
        total += long(sent);
        // Skips what was taken, whole pieces first.
        while (first < count && sent >= buffers[first].len) {
            sent -= buffers[first].len;
            ++first;
        }
        if (first < count) {
            buffers[first].buf += sent;
            buffers[first].len -= sent;
        }
    }
    return {total, false, 0};
}

// Winsock does not tell how much of what was sent the peer has acknowledged, nor its window.
long unacknowledgedBytes(SocketHandle)
{
    return 0;
}

long peerWindowBytes(SocketHandle)
{
    return -1;
}

long waitingToReceive(SocketHandle descriptor)
{
    u_long bytes = 0;
    if (::ioctlsocket(socketOf(descriptor), FIONREAD, &bytes) != 0)
        return 0;
    return long(bytes);
}

void prepareConnection(SocketHandle descriptor, int sendBufferBytes)
{
    const SOCKET socket = socketOf(descriptor);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&sendBufferBytes),
                 sizeof sendBufferBytes);
    setNonBlocking(socket);
    // An accepted socket is inheritable unless told otherwise.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

void peerOf(SocketHandle descriptor, std::string &address, quint16 &port)
{
    sockaddr_storage peer{};
    int length = sizeof peer;
    char text[INET6_ADDRSTRLEN] = {};
    address.clear();
    port = 0;
    if (::getpeername(socketOf(descriptor), reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return;
    if (peer.ss_family == AF_INET) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&peer);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) {
            address = text;
            port = ntohs(v4->sin_port);
        }
    } else if (peer.ss_family == AF_INET6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&peer);
        // An IPv4 player of a socket that takes both shows as the IPv4 address it is.
        const bool mapped = IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
        if (mapped ? ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text)
                   : ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
            address = text;
            port = ntohs(v6->sin6_port);
        }
    }
}

// Windows sets no per-process limit on sockets.
void raiseDescriptorLimit() { }

}  // namespace quellmark
