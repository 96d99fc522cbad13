// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <string>

// The few calls that go to the operating system directly rather than through Qt.
namespace quellmark {

// A socket as the system names it: a descriptor on Unix; on Windows a SOCKET, which is
// pointer-sized (INVALID_SOCKET is all ones, so -1 here too). Both fit the qintptr that
// QSocketNotifier takes.
#ifdef _WIN32
using SocketHandle = qintptr;
#else
using SocketHandle = int;
#endif
constexpr SocketHandle NoSocket = -1;

// One piece of output for sendPieces.
struct SendPiece
{
    const char *data = nullptr;
    std::size_t size = 0;
};

struct ListenResult
{
    SocketHandle descriptor = NoSocket;  // the listening socket, or NoSocket
    QString error;  // why it failed, in the words the operator is shown
};

// Opens a TCP socket listening at port, with the system's largest backlog: on every local IPv4
// address when address is empty, else on that IPv4 or IPv6 address; "::" takes both IPv6 and
// IPv4. No other program can bind the port while it listens (on Windows that takes
// SO_EXCLUSIVEADDRUSE). A single address may be one the machine does not have yet (IP_FREEBIND
// where the system has it; Windows has not), so that a server started at boot does not fail
// before its network is up. On failure the message names the call that failed and the system's
// error; on Windows the first call also starts the system's socket layer (WSAStartup).
ListenResult openListeningSocket(quint16 port, const std::string &address = std::string());

// The listening socket the service manager handed over (systemd's socket activation: LISTEN_PID
// and LISTEN_FDS, checked as sd_listen_fds checks them), taken once and made non-blocking: the
// port then stays held by the service manager across restarts. NoSocket with an empty error:
// none was handed over, and the caller opens its own. NoSocket with an error: what was handed
// over cannot serve the players (more than one socket, or not a listening TCP socket). Where
// the system has no socket activation this hands over none.
ListenResult takeInheritedListeningSocket();

// Closes a descriptor.
void closeDescriptor(SocketHandle descriptor);

// Ends the sending side of a connection: the peer reads what was sent, then the end of the
// stream, while the connection stays open for what the peer still sends.
void shutdownSending(SocketHandle descriptor);

// What accepting a connection came to.
struct AcceptResult
{
    SocketHandle descriptor = NoSocket;  // the new connection, or NoSocket
    bool outOfResources = false;  // the process or the system has no descriptor or memory left
};

// Accepts one waiting connection without blocking; NoSocket with neither flag when none is waiting
// or it vanished before it was taken.
AcceptResult acceptConnection(SocketHandle listening);

// The port a socket is bound to.
quint16 localPortOf(SocketHandle descriptor);

// What a send or receive on a connected socket came to.
struct TransferResult
{
    long bytes = 0;  // moved; 0 with neither flag: the system cannot take or give more now
    bool closed = false;  // the peer closed the connection (error 0) or reset it (error set)
    int error = 0;  // the system's error number of a reset or of any other failure
};

// "Windows-Socket-Fehler: <description> (<number>), auf API '<call>'": the operator's text for a
// failed socket call.
QString socketErrorText(int number, const char *call);

// "Asynchroner Socket-Fehler <number>": the operator's text for an error the system reports about
// a connection on its own, such as a reset by the peer.
QString asyncSocketErrorText(int number);

// Reads what is waiting, up to size bytes, without blocking.
TransferResult receiveSome(SocketHandle descriptor, char *buffer, long size);

// Writes as much of the pieces as the system takes now in one call, without blocking and without
// a signal when the peer has gone.
TransferResult sendPieces(SocketHandle descriptor, const SendPiece *pieces, int count);

// The most pieces sendPieces takes at once.
constexpr int MaxSendPieces = 64;

// What the system holds for a connection's peer that the peer has not acknowledged yet (sent or
// not); 0 where the system cannot tell.
long unacknowledgedBytes(SocketHandle descriptor);

// The receive window the peer advertised last: how much more it would take now. 0 when it is
// full (its player does not read); -1 where the system cannot tell.
long peerWindowBytes(SocketHandle descriptor);

// What the peer has sent that is waiting to be received; 0 where the system cannot tell.
long waitingToReceive(SocketHandle descriptor);

// Sets up an accepted player connection: non-blocking, no delay for small frames (no Nagle,
// since a chat line held back for an acknowledgement is a visible lag), and a send buffer of
// sendBufferBytes.
void prepareConnection(SocketHandle descriptor, int sendBufferBytes);

// The peer's address (IPv4 in dotted decimal, also for an IPv4 peer of an IPv6 socket; IPv6 in
// its usual text) and its port, or an empty address.
void peerOf(SocketHandle descriptor, std::string &address, quint16 &port);

// Raises the soft limit on open descriptors to the hard limit, as servers do, so that a large
// team does not run the process out of descriptors.
void raiseDescriptorLimit();

}  // namespace quellmark
