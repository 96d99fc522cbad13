// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

#include <cstddef>
#include <string>
#include <string_view>

#include "FlowPolicy.h"
#include "FrameDecoder.h"
#include "InputBudget.h"
#include "OutputQueue.h"

namespace quellmark {

// Everything the relay keeps about one player's connection: the socket, the peer, the reassembly
// of what the player sends, the output that waits to be written, its flow state, and whether the
// connection is on its way out. The player's name lives in its record in Clients.
class PlayerConnection
{
public:
    // Why a connection ended.
    enum class EndReason { None, Closed, Reset, StoppedReading, Failed, Disconnected, Flooded };

    // Takes over an accepted socket.
    PlayerConnection(int descriptor, quint64 serial, InputBudget budget);
    ~PlayerConnection();
    PlayerConnection(const PlayerConnection &) = delete;
    PlayerConnection &operator=(const PlayerConnection &) = delete;

    int descriptor() const { return descriptor_; }
    quint64 serial() const { return serial_; }
    const std::string &peerAddress() const { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }
    const QDateTime &connectedAt() const { return connectedAt_; }
    FrameDecoder &decoder() { return decoder_; }
    InputBudget &budget() { return budget_; }
    // Bytes received but not handled yet, because the connection's turn ran out.
    std::string input;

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

    // The relay's bookkeeping for this connection within a pass.
    bool watchingWrites = false;  // the write side is watched for room
    bool awaitingFlush = false;  // output was appended during this pass
    bool endQueued = false;  // its end runs when the pass ends
    FlowRecord flow;  // its flow state: see FlowPolicy

    // Closes the socket and drops the output; nothing more is sent or received.
    void close();

private:
    void fail(bool closed, int error, const char *call);

    int descriptor_ = -1;
    quint64 serial_ = 0;
    std::string peerAddress_;
    quint16 peerPort_ = 0;
    QDateTime connectedAt_;
    FrameDecoder decoder_;
    InputBudget budget_;
    OutputQueue output_;
    std::uint64_t writtenBytes_ = 0;  // handed to the system so far
    bool ending_ = false;
    EndReason endReason_ = EndReason::None;
    int error_ = 0;
    const char *failedCall_ = "";
};

}  // namespace quellmark
