// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ControlChannel.h"
#include "ControlCommands.h"
#include "ControlPeer.h"

namespace quellmark {

// One control client's connection: its channel, who it is, the request bytes not handled yet,
// the reply bytes not written yet, and where it stands. The server decides; this holds the state
// and does the non-blocking reads and writes through the channel.
class ControlConnection
{
public:
    ControlConnection(std::unique_ptr<ControlChannel> channel, const ControlPeer &peer);
    ~ControlConnection();
    ControlConnection(const ControlConnection &) = delete;
    ControlConnection &operator=(const ControlConnection &) = delete;

    ControlChannel &channel() { return *channel_; }
    const ControlPeer &peer() const { return peer_; }

    // What a read came to: bytes appended to input, nothing now, or the end (the client closed
    // or reset the connection).
    using ReadResult = ControlChannel::ReadResult;
    ReadResult readSome(std::size_t atMost) { return channel_->read(input, atMost); }
    std::string input;  // received, not yet handled
    // Whether input holds what the server acts on next: a whole request line, more bytes than a
    // request line may have, or a last line once the client has sent everything. A follower
    // takes no more requests.
    bool requestReady() const;

    void append(std::string_view bytes) { output_.append(bytes); }
    std::size_t unsentBytes() const { return output_.size() - outputStart_; }
    // Writes as much as the system takes now. False when the connection failed.
    bool flush();
    // Drops the output not written yet.
    void discardOutput();

    // Bytes handed to the system so far: what the client has taken.
    std::uint64_t writtenSoFar() const { return written_; }

    // The reply being made, row by row, as the client takes it; null: none.
    std::unique_ptr<ControlReply> reply;
    std::int64_t lastActivityMs = 0;  // a byte received from it or taken by it, on the server's clock

    bool following = false;  // takes no more requests: event lines go out as they come
    bool inputEnded = false;  // the client sent all it will send
    bool closeWhenWritten = false;
    bool closing = false;  // taken out at the next flush
    QString dropReason;  // why it is taken out, for the log; empty: an ordinary end

private:
    std::unique_ptr<ControlChannel> channel_;
    ControlPeer peer_;
    std::string output_;
    std::size_t outputStart_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace quellmark
