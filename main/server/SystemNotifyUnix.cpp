// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quellmark {

// Reads the environment anew on each call and opens a socket for that one datagram, so nothing is
// kept between calls.
bool notifySystemd(std::string_view state)
{
    const char *name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || (name[0] != '/' && name[0] != '@'))
        return false;
    const std::size_t length = std::strlen(name);
    sockaddr_un address{};
    // At least one character must follow the '/' or '@', and one byte of sun_path stays free, so
    // the zeroed address ends a path with a NUL.
    if (length < 2 || length >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name, length);
    // An abstract name: a leading zero byte, and the length counts exactly its bytes.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    const socklen_t addressLength = socklen_t(offsetof(sockaddr_un, sun_path) + length);

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do {
        // MSG_DONTWAIT makes a full socket fail at once with an error other than EINTR, which ends
        // the loop; an interrupted call is repeated.
        sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr *>(&address), addressLength);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == ssize_t(state.size());
}

}  // namespace quellmark
