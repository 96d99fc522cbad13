// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlHammer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PlayerPool.h"

namespace quellmark::load {

namespace {

struct Client
{
    int fd = -1;
    int inFlight = 0;
    bool gone = false;
    std::string partial;  // the start of a line not ended yet
};

// Counts the status lines in what came, keeping an unended line for the next read.
int statusLines(Client &client, const char *data, std::size_t size)
{
    client.partial.append(data, size);
    int count = 0;
    std::size_t start = 0;
    for (std::size_t end = client.partial.find('\n'); end != std::string::npos;
         end = client.partial.find('\n', start)) {
        const std::string_view line(client.partial.data() + start, end - start);
        if (line.substr(0, 2) == "OK" || line.substr(0, 5) == "ERROR")
            ++count;
        start = end + 1;
    }
    client.partial.erase(0, start);
    return count;
}

}  // namespace

int runControlHammer(const LoadOptions &options)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (options.controlSocket.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "quellmark-load: %s: path too long\n", options.controlSocket.c_str());
        return 2;
    }
    std::memcpy(address.sun_path, options.controlSocket.data(), options.controlSocket.size());
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Client> clients(std::size_t(options.controlClients));
    const std::string request = options.controlRequest + '\n';
    int connected = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Client &c = clients[i];
        c.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            c.gone = true;
            continue;
        }
        ++connected;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
    }
    const auto topUp = [&](Client &c) {
        // Blocking writes of a few short lines: the server reads its clients' requests.
        while (!c.gone && c.inFlight < options.controlInFlight) {
            if (send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
                c.gone = true;
                break;
            }
            ++c.inFlight;
        }
    };
    for (Client &c : clients)
        topUp(c);
    int64_t replies = 0;
    int ended = 0;
    const int64_t end = nowNs() + secondsToNs(options.seconds);
    static char buffer[256 * 1024];
    while (nowNs() < end) {
        epoll_event events[128];
        const int n = epoll_wait(epoll, events, 128, 100);
        for (int k = 0; k < n; ++k) {
            Client &c = clients[std::size_t(events[k].data.u64)];
            if (c.gone)
                continue;
            const ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                c.gone = true;
                ++ended;
                epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            if (got < 0)
                continue;
            const int done = statusLines(c, buffer, std::size_t(got));
            replies += done;
            c.inFlight -= done;
            topUp(c);
        }
    }
    for (Client &c : clients)
        if (c.fd >= 0)
            close(c.fd);
    close(epoll);
    std::printf("control_clients=%d\ncontrol_connected=%d\ncontrol_ended=%d\ncontrol_replies=%lld\n",
                options.controlClients, connected, ended, static_cast<long long>(replies));
    std::fflush(stdout);
    return connected == options.controlClients && ended == 0 ? 0 : 1;
}

}  // namespace quellmark::load
