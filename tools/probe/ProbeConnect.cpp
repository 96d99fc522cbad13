// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeConnect.h"

#include <chrono>
#include <cstring>

#include "ProbeNet.h"
#include "ProbeOptions.h"

namespace quellmark::probe {

namespace {

// Letters, digits, '-' and '.', no empty label; a name made only of digits and dots must be a
// dotted IPv4 address. IPv6 literals (with ':') are left to the resolver.
bool plausibleHost(const std::string &host)
{
    // A colon cannot occur in a host name, so this can only be an IPv6 literal or something the
    // resolver will refuse.
    if (host.find(':') != std::string::npos)
        return true;
    if (host.empty() || host.size() > 253)
        return false;
    bool onlyDigitsAndDots = true;
    std::size_t labelLength = 0;
    for (const char c : host) {
        if (c == '.') {
            // Refuses "a..b" and a leading dot. A single dot at the end passes, because the check
            // runs only when a dot is met.
            if (labelLength == 0)
                return false;
            labelLength = 0;
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!digit && !letter && c != '-')
            return false;
        onlyDigitsAndDots = onlyDigitsAndDots && digit;
        ++labelLength;
    }
    if (onlyDigitsAndDots) {
        in_addr address;
        return inet_pton(AF_INET, host.c_str(), &address) == 1;
    }
    return true;
}

// The numeric address for error messages; "?" remains for a family other than IPv4 and IPv6.
std::string addressText(const sockaddr *address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

ConnectResult connectToServer(const std::string &host, int port, double timeoutSeconds)
{
    ConnectResult result;
    if (!plausibleHost(host)) {
        result.exitCode = ExitBadAddress;
        result.error = "'" + host + "' is not a valid host name or address";
        return result;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is already a decimal number, so no service name needs looking up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *addresses = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); rc != 0) {
        result.exitCode = ExitBadAddress;
        result.error = "cannot resolve '" + host + "': " + resolverErrorText(rc);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    // One deadline covers all addresses: with 5 seconds, a first address that fails after 3 leaves
    // 2 for the rest.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    // Failure is assumed until a connection succeeds. Each failed address overwrites the error, so
    // the caller sees the one from the last address tried.
    result.exitCode = ExitConnectFailed;
    result.error = "no address to connect to";
    for (addrinfo *a = addresses; a; a = a->ai_next) {
        const std::string where = addressText(a->ai_addr) + " port " + service;
        const Socket fd = openSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd == NoSocket) {
            result.error = "cannot make a socket: " + socketErrorText(lastSocketError());
            continue;
        }
        // Zero after the steps below means connected, whether at once or after waiting.
        int error = 0;
        if (connect(fd, a->ai_addr, int(a->ai_addrlen)) != 0) {
            error = lastSocketError();
            if (connectPending(error)) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                // Time already used up becomes a wait of 0, never a negative one, so a late
                // address gets just a brief look.
                const Readiness ready = waitReady(fd, true, false, left > 0 ? int(left) : 0);
                if (!ready.readable && !ready.writable) {
                    error = timedOutError();
                } else {
                    // Readiness says only that the attempt has ended; SO_ERROR tells how, with 0
                    // for a connection made.
                    socklen_t length = sizeof error;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
                }
            }
        }
        if (error == 0) {
            // Small writes then go out at once instead of being held back to be joined with later
            // ones.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
            // The open socket passes to the caller, who must close it; the break skips the
            // closeSocket that failed attempts reach.
            result.fd = fd;
            result.exitCode = 0;
            result.error.clear();
            break;
        }
        closeSocket(fd);
        result.error = "cannot connect to " + where + ": "
            + (error == timedOutError() ? std::string("timed out") : socketErrorText(error));
    }
    // Both a success and a list tried to its end come through here, so the list is freed once.
    freeaddrinfo(addresses);
    return result;
}

}  // namespace quellmark::probe
