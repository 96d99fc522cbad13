// SPDX-License-Identifier: GPL-3.0-or-later
// The listening socket systemd hands over with socket activation. The checks are those of
// sd_listen_fds(3), done here so that the program need not link libsystemd for one call:
// LISTEN_PID names this process, LISTEN_FDS counts the descriptors from 3 on, each is marked
// close-on-exec, and the variables are removed so that nothing started later takes them as its
// own.
#include "SystemSocket.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmark {

namespace {

// The first descriptor systemd passes (SD_LISTEN_FDS_START).
constexpr int FirstPassed = 3;

// A variable's value as a plain decimal number that fits an int, or -1.
long decimalVariable(const char *name)
{
    const char *text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9')
        return -1;
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0x7fffffff)
        return -1;
    return value;
}

int intOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, level, name, &value, &length) != 0 || length != sizeof value)
        return -1;
    return value;
}

}  // namespace

ListenResult takeInheritedListeningSocket()
{
    const long pid = decimalVariable("LISTEN_PID");
    const long count = decimalVariable("LISTEN_FDS");
    // Handed to this process, and to no other (a parent's variables left in the environment).
    const bool ours = pid == long(::getpid()) && count > 0;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!ours)
        return {};
    for (long fd = FirstPassed; fd < FirstPassed + count; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags < 0 || ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) != 0)
            return {NoSocket, QStringLiteral("the socket %1 that systemd handed over is not open").arg(fd)};
    }
    if (count != 1)
        return {NoSocket,
                QStringLiteral("systemd handed over %1 sockets; the server listens on one (give "
                               "quellmark-server.socket a single ListenStream=)")
                    .arg(count)};
    const int fd = FirstPassed;
    struct stat status
    {
    };
    const int domain = intOption(fd, SOL_SOCKET, SO_DOMAIN);
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) || intOption(fd, SOL_SOCKET, SO_TYPE) != SOCK_STREAM
        || intOption(fd, SOL_SOCKET, SO_ACCEPTCONN) != 1 || (domain != AF_INET && domain != AF_INET6))
        return {NoSocket,
                QStringLiteral("the socket systemd handed over is not a listening TCP socket (ListenStream= "
                               "in quellmark-server.socket)")};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return {NoSocket, socketErrorText(errno, "fcntl")};
    return {fd, QString()};
}

}  // namespace quellmark
