// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "EndReason.h"
#include "FlowPolicy.h"
#include "FrameDecoder.h"
#include "InputBudget.h"
#include "OutputQueue.h"
#include "PlayerRegistry.h"
#include "RelayEvent.h"
#include "SocketWatch.h"

namespace quellmark {

struct RelayLimits;

// Everything the relay keeps about one player's connection, in one record: what the registry
// knows (the name, Unnamed, the address, its place in Clients), the socket as Readiness watches
// it, the peer, the reassembly of what the player sends and what is left of it, the input
// budget, the output waiting to be written, the flow state, and whether it is on its way out.
// A readiness event hands back the record's own watch, and the registry holds the record
// itself: the relay finds a player without looking it up.
class Player : public Client
{
public:
    // Takes over an accepted socket.
    Player(SocketHandle descriptor, quint64 serial, InputBudget budget, const RelayLimits &limits);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // The player whose watch an event names.
    static Player &of(const SocketWatch &watch) { return *static_cast<Player *>(watch.owner); }

    SocketHandle descriptor() const { return watch.descriptor; }
    quint64 serial() const { return serial_; }
    quint16 peerPort() const { return peerPort_; }
    // An event of this kind about this player: its serial, address and port filled in.
    RelayEvent eventAbout(RelayEvent::Kind kind) const;
    const QDateTime &connectedAt() const { return connectedAt_; }

    // Output: frames are appended during a pass and written when it ends. appendOutput returns
    // the bytes a collapse removed (see OutputQueue::append).
    std::size_t unsentBytes() const { return output_.bytes(); }
    std::size_t appendOutput(const SharedFrame &frame, FrameKind kind, bool collapse)
    {
        return output_.append(frame, kind, collapse);
    }
    // Writes as much of the output as the system takes now, in one call per MaxSendPieces frames.
    // False when the connection failed.
    bool flush();
    // Bytes the peer has acknowledged so far: what was written less what the system still holds.
    std::uint64_t acknowledgedBytes() const;
    // Whether the peer advertises room to receive (false where the system cannot tell).
    bool peerWindowOpen() const;
    // Bytes the player sent that are not handled yet: in the system and in input.
    std::size_t pendingInput() const;

    // Receives up to size waiting bytes. Returns how many; 0 when nothing is waiting; -1 when
    // the connection has ended (endReason() and error() tell how). A failed receive or send
    // only marks the connection as ending: the relay takes it out of its watch before it closes.
    long receive(char *buffer, long size);

    bool isEnding() const { return ending_; }
    void markEnding(EndReason reason, int error = 0);
    EndReason endReason() const { return endReason_; }
    int error() const { return error_; }  // the system's error number of a reset or failure
    const char *failedCall() const { return failedCall_; }

    // Closes the socket and drops the output; nothing more is sent or received.
    void close();

    SocketWatch watch;  // the socket, as Readiness watches it
    FrameDecoder decoder;
    std::string input;  // bytes received but not handled yet, because the turn ran out
    InputBudget budget;
    FlowRecord flow;  // its flow state: see FlowPolicy
    bool sentFrame = false;  // a frame of it was handled: it takes part, not merely holds a socket
    std::int64_t acceptedMs = 0;  // when it was accepted, on the relay's clock
    bool awaitingFlush = false;  // output was appended during this pass
    bool endQueued = false;  // its end runs when the pass ends
    bool muted = false;  // its lines reach only itself, and its names are not taken
    QString endedBy;  // who ended it (the operator, a control client), for the log

private:
    void fail(bool closed, int error, const char *call);

    quint64 serial_ = 0;
    quint16 peerPort_ = 0;
    QDateTime connectedAt_;
    OutputQueue output_;
    std::uint64_t writtenBytes_ = 0;  // handed to the system so far
    bool ending_ = false;
    EndReason endReason_ = EndReason::None;
    int error_ = 0;
    const char *failedCall_ = "";
};

}  // namespace quellmark
