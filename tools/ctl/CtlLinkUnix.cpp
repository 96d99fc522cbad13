// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlLink.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ControlProtocol.h"

namespace quellmark::ctl {

namespace {

// Carries the control channel over a Unix domain stream socket. A caller first picks a path, its
// own or the one defaultSocketPath finds, then calls connect, and only after that succeeds sendAll
// and receive, which both work on the descriptor connect left in handle_. The destructor closes
// that descriptor. Calls that a signal interrupts are started again, and other failures come back
// as text built from errno, with a hint added when connecting fails for a usual cause.
std::string hint(int error)
{
    switch (error) {
    case ENOENT:
        return " (is the server running, with a control socket there?)";
    case ECONNREFUSED:
        return " (no server listens there any more)";
    case EACCES:
    case EPERM:
        return " (only root, the server's user and the socket's group may operate the server; a user just "
               "added to the group must log in again)";
    default:
        return std::string();
    }
}

}  // namespace

CtlLink::~CtlLink()
{
    // 0 is a valid descriptor, so the test is for negative values; -1 means connect has not
    // succeeded.
    if (handle_ >= 0)
        ::close(int(handle_));
}

bool CtlLink::connect(const std::string &path, std::string &error)
{
    sockaddr_un address{};
    // The path must leave room for its ending zero: with a sun_path of 108 bytes, 107 fit and 108
    // are refused. The memcpy below relies on this check, and the zeroed address supplies the
    // ending zero.
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": longer than a socket's path may be";
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    while (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        // Kept before close, which may change errno; both the message and the hint need connect's
        // own number.
        const int number = errno;
        ::close(descriptor);
        error = "cannot connect to " + path + ": " + std::strerror(number) + hint(number);
        return false;
    }
    handle_ = descriptor;
    return true;
}

bool CtlLink::sendAll(const std::string &bytes, std::string &error)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only a part, so each pass goes on from sent. MSG_NOSIGNAL turns a server
        // that has gone into an EPIPE error here instead of a SIGPIPE that would end the program.
        const ssize_t n = ::send(int(handle_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::string("sending the request failed: ") + std::strerror(errno);
            return false;
        }
        sent += std::size_t(n);
    }
    return true;
}

long CtlLink::receive(char *buffer, std::size_t size, std::string &error)
{
    for (;;) {
        const ssize_t n = ::recv(int(handle_), buffer, size, 0);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        error = std::string("reading failed: ") + std::strerror(errno);
        return -1;
    }
}

std::string defaultSocketPath()
{
    // A variable that is set but empty counts as not set.
    if (const char *given = std::getenv("QUELLMARK_CONTROL"); given && *given)
        return given;
    const std::string serviceSocket = "/run/" + std::string(control::RuntimeSubPath);
    struct stat status
    {
    };
    // A socket the user may not reach is still the service's: connecting then says why, rather
    // than a search elsewhere that finds nothing.
    if (::stat(serviceSocket.c_str(), &status) == 0 || errno == EACCES)
        return serviceSocket;
    // Only an absolute XDG_RUNTIME_DIR is used; a relative one would make the socket depend on the
    // current directory.
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + '/' + std::string(control::RuntimeSubPath);
    return std::string();
}

std::vector<std::string> utf8Arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

// Unix has no text mode for standard input, so there is nothing to switch.
void readStandardInputAsBytes() { }

std::string socketOptionHelp()
{
    return R"(  --socket PATH   the server's control socket. Default: $QUELLMARK_CONTROL; else
                  /run/quellmark-server/control if it exists (the service); else
                  $XDG_RUNTIME_DIR/quellmark-server/control (a server started from a shell)
)";
}

}  // namespace quellmark::ctl
