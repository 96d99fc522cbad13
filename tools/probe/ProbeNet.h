// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The probe's calls to the system, one implementation per system (ProbeNetUnix.cpp,
// ProbeNetWindows.cpp): the sockets API is the same (Berkeley's, or Winsock's copy of it), but
// not how a socket is named, made non-blocking, closed and waited on, what its errors are
// called, nor how standard input is waited on beside it.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace quellmark::probe {

using Socket = std::intptr_t;
constexpr Socket NoSocket = -1;

// Once, before anything else: starts the system's sockets, and keeps a peer that has gone from
// ending the process (SIGPIPE).
bool startNetworking(std::string &error);

// The last socket call's error, and the system's words for an error.
int lastSocketError();
std::string socketErrorText(int error);
// The resolver's words for a getaddrinfo error.
std::string resolverErrorText(int error);
// The error of a non-blocking connect that goes on in the background, and of a timed-out one.
bool connectPending(int error);
int timedOutError();

// A non-blocking socket for the address, not inherited by other programs; NoSocket with the
// error in lastSocketError().
Socket openSocket(int family, int type, int protocol);
void closeSocket(Socket socket);

// What waitReady found.
struct Readiness
{
    bool failed = false;  // the wait itself failed; lastSocketError() says why
    bool readable = false;  // data, the peer's close, or an error waits on the socket
    bool writable = false;
    bool input = false;  // standard input has something, or has ended
};
// Waits at most timeoutMs (-1: as long as it takes) for the socket to be readable, or writable
// when wantWrite, or standard input to have something when watchInput.
Readiness waitReady(Socket socket, bool wantWrite, bool watchInput, int timeoutMs);

// recv and send without blocking: bytes moved, 0 for the peer's close (receive only), -1 with the
// error set; wouldBlock says whether that error only means "not now".
long receiveSome(Socket socket, char *buffer, std::size_t size, int &error);
long sendSome(Socket socket, const char *data, std::size_t size, int &error);
bool wouldBlock(int error);

// Reads standard input once waitReady said so: bytes, 0 at its end (or when it failed), -1 when
// it has nothing after all.
long readInput(char *buffer, std::size_t size);
bool inputIsTerminal();

}  // namespace quellmark::probe
