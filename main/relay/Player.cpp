// SPDX-License-Identifier: GPL-3.0-or-later
#include "Player.h"

#include <algorithm>

#include "RelayLimits.h"
#include "SystemSocket.h"

namespace quellmark {

// Owns one player's socket and moves bytes through it: receive fills the caller's buffer, and
// flush drains the output queue until it is empty or the system takes no more. A failure in either
// goes through fail to markEnding, after which both refuse to work, but the descriptor stays open
// until close or destruction. The remaining methods report progress from the byte counts kept here
// and from what the system says about the socket.
Player::Player(SocketHandle descriptor, quint64 serial, InputBudget budget, const RelayLimits &limits)
    : budget(budget)
    , serial_(serial)
    , connectedAt_(QDateTime::currentDateTime())
    , output_(limits)
{
    watch.descriptor = descriptor;
    // Player::of turns this pointer back into the record, so the record must stay at one address;
    // copying is deleted.
    watch.owner = this;
    prepareConnection(descriptor, limits.sendBufferBytes);
    peerOf(descriptor, Address, peerPort_);
}

Player::~Player()
{
    close();
}

long Player::receive(char *buffer, long size)
{
    if (watch.descriptor == NoSocket || ending_)
        return -1;
    const TransferResult result = receiveSome(watch.descriptor, buffer, size);
    if (result.closed || result.error) {
        fail(result.closed, result.error, "recv");
        return -1;
    }
    return result.bytes;
}

bool Player::flush()
{
    if (watch.descriptor == NoSocket || ending_)
        return false;
    SendPiece pieces[MaxSendPieces];
    while (!output_.empty()) {
        const int count = output_.pieces(pieces, MaxSendPieces);
        const TransferResult result = sendPieces(watch.descriptor, pieces, count);
        if (result.closed || result.error) {
            fail(result.closed, result.error, "send");
            return false;
        }
        if (result.bytes == 0)
            break;  // the system is full; the relay waits for room
        output_.written(std::size_t(result.bytes));
        writtenBytes_ += std::uint64_t(result.bytes);
        // Fewer than MaxSendPieces pieces means the whole queue was offered. After a full batch
        // more frames may follow, so the loop tries again.
        if (count < MaxSendPieces && !output_.empty())
            break;  // the system took part of what it was offered: it is full now
    }
    return true;
}

std::uint64_t Player::acknowledgedBytes() const
{
    if (watch.descriptor == NoSocket)
        return writtenBytes_;
    const long held = unacknowledgedBytes(watch.descriptor);
    // With 1000 bytes written and 300 still held, 700 are acknowledged. A negative held counts as
    // 0, and the min keeps the unsigned subtraction from wrapping.
    return writtenBytes_ - std::min<std::uint64_t>(writtenBytes_, std::uint64_t(held > 0 ? held : 0));
}

bool Player::peerWindowOpen() const
{
    return watch.descriptor != NoSocket && peerWindowBytes(watch.descriptor) > 0;
}

std::size_t Player::pendingInput() const
{
    const long waiting = watch.descriptor != NoSocket ? waitingToReceive(watch.descriptor) : 0;
    return input.size() + std::size_t(waiting > 0 ? waiting : 0);
}

void Player::markEnding(EndReason reason, int error)
{
    // The first reason stays, so Outbox::end can pass the recorded reason back in without changing
    // it.
    if (ending_)
        return;
    ending_ = true;
    endReason_ = reason;
    error_ = error;
}

void Player::fail(bool closed, int error, const char *call)
{
    failedCall_ = call;
    markEnding(closed ? (error ? EndReason::Reset : EndReason::Closed) : EndReason::Failed, error);
}

void Player::close()
{
    if (watch.descriptor == NoSocket)
        return;
    closeDescriptor(watch.descriptor);
    watch.descriptor = NoSocket;
    // This brings unsentBytes to 0, so Outbox::forget has to run before close, or its total would
    // keep these bytes.
    output_.clear();
    std::string().swap(input);
}

RelayEvent Player::eventAbout(RelayEvent::Kind kind) const
{
    RelayEvent event;
    event.kind = kind;
    event.serial = serial_;
    event.address = Address;
    event.port = peerPort_;
    return event;
}

}  // namespace quellmark
