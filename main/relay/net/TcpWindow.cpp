// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart from SystemSocket.cpp: the kernel's own tcp_info, which holds the peer's window,
// does not mix with the C library's header of the same names.
#include "SystemSocket.h"

#include <cstddef>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quellmark {

long peerWindowBytes(SocketHandle descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return -1;  // an older system: unknown
    return long(info.tcpi_snd_wnd);
}

}  // namespace quellmark
