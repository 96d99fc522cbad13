// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeNet.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace quellmark::probe {

// Maps the probe's socket and standard input calls onto POSIX, with a file descriptor as the
// Socket value. openSocket makes the socket non-blocking, so waitReady is where a caller waits,
// and the receive and send calls after it return at once. waitReady, receiveSome, sendSome and
// readInput repeat a call that a signal cut short, so EINTR does not reach their callers. Errors
// travel as errno values.
bool startNetworking(std::string &)
{
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int lastSocketError()
{
    return errno;
}

std::string socketErrorText(int error)
{
    return std::strerror(error);
}

std::string resolverErrorText(int error)
{
    // EAI_SYSTEM only says that the cause is in errno, so this must run before another call
    // overwrites it.
    if (error == EAI_SYSTEM)
        return std::strerror(errno);
    return gai_strerror(error);
}

bool connectPending(int error)
{
    return error == EINPROGRESS;
}

int timedOutError()
{
    return ETIMEDOUT;
}

Socket openSocket(int family, int type, int protocol)
{
    // Both flags are set as the socket is made, leaving no moment in which another thread's fork
    // and exec could inherit it.
    const int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    return fd < 0 ? NoSocket : Socket(fd);
}

void closeSocket(Socket socket)
{
    if (socket != NoSocket)
        ::close(int(socket));
}

Readiness waitReady(Socket socket, bool wantWrite, bool watchInput, int timeoutMs)
{
    pollfd fds[2] = {{int(socket), short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {STDIN_FILENO, POLLIN, 0}};
    Readiness ready;
    int count;
    do
        count = ::poll(fds, watchInput ? 2 : 1, timeoutMs);
    while (count < 0 && errno == EINTR);
    if (count < 0) {
        ready.failed = true;
        return ready;
    }
    // poll reports POLLHUP and POLLERR unasked. They count as readable so that the next receive
    // fetches the close or the error.
    ready.readable = fds[0].revents & (POLLIN | POLLHUP | POLLERR);
    ready.writable = fds[0].revents & POLLOUT;
    ready.input = watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
    return ready;
}

long receiveSome(Socket socket, char *buffer, std::size_t size, int &error)
{
    for (;;) {
        const ssize_t n = ::recv(int(socket), buffer, size, 0);
        if (n >= 0)
            return long(n);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

long sendSome(Socket socket, const char *data, std::size_t size, int &error)
{
    for (;;) {
        const ssize_t n = ::send(int(socket), data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return long(n);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

long readInput(char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0)
            return long(n);
        // Nothing to read yet is -1; other errors except EINTR end the input as its real end does.
        if (errno == EAGAIN)
            return -1;
        if (errno != EINTR)
            return 0;
    }
}

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO);
}

}  // namespace quellmark::probe
