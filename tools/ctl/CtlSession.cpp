// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ControlProtocol.h"

namespace quellmark::ctl {

namespace {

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

bool sendAll(int descriptor, const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

}  // namespace

int connectToControl(const std::string &path, std::string &error)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": longer than a socket's path may be";
        return -1;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    while (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        const int number = errno;
        ::close(descriptor);
        error = "cannot connect to " + path + ": " + std::strerror(number) + hint(number);
        return -1;
    }
    return descriptor;
}

ReplyEnd exchange(int descriptor, const std::string &request, const std::function<void(const std::string &)> &onData)
{
    ReplyEnd end;
    if (!sendAll(descriptor, request + '\n')) {
        end.text = std::string("sending the request failed: ") + std::strerror(errno);
        // The server may have said why before it closed: read on.
    }
    std::string pending;
    char buffer[16384];
    for (;;) {
        for (std::size_t newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            switch (control::replyLineKind(line)) {
            case control::ReplyLineKind::Data:
                onData(std::string(control::replyLineText(line)));
                break;
            case control::ReplyLineKind::Ok:
                end.kind = ReplyEnd::Ok;
                end.text = control::replyLineText(line);
                return end;
            case control::ReplyLineKind::Error:
                end.kind = ReplyEnd::Error;
                end.text = control::replyLineText(line);
                return end;
            case control::ReplyLineKind::Other:
                end.text = "the server's reply is not understood: " + line.substr(0, 80);
                return end;
            }
        }
        const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (n > 0) {
            pending.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (end.text.empty())
            end.text =
                n == 0 ? "the server closed the connection" : std::string("reading failed: ") + std::strerror(errno);
        return end;
    }
}

}  // namespace quellmark::ctl
