// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerConnection.h"

#include <algorithm>

#include "SystemSocket.h"

namespace quellmark {

// Wraps an accepted socket, held as a plain descriptor that is negative once closed, together with
// its pending input and output. Sending and receiving stop at the first failure, which is recorded
// with its reason and the name of the call. The descriptor is released separately, by close or the
// destructor, so a connection can be marked as ending while its socket is still open.
PlayerConnection::PlayerConnection(int descriptor, quint64 serial, InputBudget budget)
    : descriptor_(descriptor)
    , serial_(serial)
    , connectedAt_(QDateTime::currentDateTime())
    , budget_(budget)
{
    prepareConnection(descriptor_);
    peerOf(descriptor_, peerAddress_, peerPort_);
}

PlayerConnection::~PlayerConnection()
{
    close();
}

long PlayerConnection::receive(char *buffer, long size)
{
    if (descriptor_ < 0 || ending_)
        return -1;
    const TransferResult result = receiveSome(descriptor_, buffer, size);
    // Zero bytes without closed or error is no failure: the connection stays usable and 0 is
    // returned.
    if (result.closed || result.error) {
        fail(result.closed, result.error, "recv");
        return -1;
    }
    return result.bytes;
}

bool PlayerConnection::flush()
{
    if (descriptor_ < 0 || ending_)
        return false;
    iovec pieces[MaxSendPieces];
    while (!output_.empty()) {
        const int count = output_.pieces(pieces, MaxSendPieces);
        const TransferResult result = sendPieces(descriptor_, pieces, count);
        if (result.closed || result.error) {
            fail(result.closed, result.error, "send");
            return false;
        }
        if (result.bytes == 0)
            break;  // the system is full; the relay waits for room
        // The queue advances only by what the system took, so a frame sent in part resumes at its
        // next unsent byte.
        output_.written(std::size_t(result.bytes));
        writtenBytes_ += std::uint64_t(result.bytes);
        if (count < MaxSendPieces && !output_.empty())
            break;  // the system took part of what it was offered: it is full now
    }
    return true;
}

std::uint64_t PlayerConnection::acknowledgedBytes() const
{
    if (descriptor_ < 0)
        return writtenBytes_;
    const long held = unacknowledgedBytes(descriptor_);
    // If the system reports more held than was counted here, the result is 0 rather than a huge
    // wrapped number.
    return writtenBytes_ - std::min<std::uint64_t>(writtenBytes_, std::uint64_t(held > 0 ? held : 0));
}

bool PlayerConnection::peerWindowOpen() const
{
    return descriptor_ >= 0 && peerWindowBytes(descriptor_) > 0;
}

std::size_t PlayerConnection::pendingInput() const
{
    const long waiting = descriptor_ >= 0 ? waitingToReceive(descriptor_) : 0;
    // With 200 bytes left in input and 1000 waiting in the socket this gives 1200; a negative
    // answer adds nothing.
    return input.size() + std::size_t(waiting > 0 ? waiting : 0);
}

void PlayerConnection::markEnding(EndReason reason, int error)
{
    if (ending_)
        return;
    ending_ = true;
    endReason_ = reason;
    error_ = error;
}

void PlayerConnection::fail(bool closed, int error, const char *call)
{
    failedCall_ = call;
    // A close without an error number is Closed, a close with one is Reset, and an error alone is
    // Failed.
    markEnding(closed ? (error ? EndReason::Reset : EndReason::Closed) : EndReason::Failed, error);
}

void PlayerConnection::close()
{
    // Makes a second call harmless, as when the destructor follows an explicit close; the
    // descriptor number may by then belong to another socket.
    if (descriptor_ < 0)
        return;
    closeDescriptor(descriptor_);
    descriptor_ = -1;
    output_.clear();
    // Swapping with an empty string gives the buffer's memory back, which clear() need not do.
    std::string().swap(input);
}

}  // namespace quellmark
