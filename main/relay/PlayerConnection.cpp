#include "PlayerConnection.h"

#include "SystemSocket.h"

namespace quellmark {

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
    while (unsentBytes() > 0) {
        const TransferResult result = sendSome(descriptor_, output_.data() + outputStart_, long(unsentBytes()));
        if (result.closed || result.error) {
            fail(result.closed, result.error, "send");
            return false;
        }
        if (result.bytes == 0)
            break;  // the system is full; the relay waits for room
        outputStart_ += std::size_t(result.bytes);
    }
    if (unsentBytes() == 0) {
        // All out: a small buffer is kept for the next frames rather than allocated anew for
        // each line; a large one goes, so that an idle player holds little.
        if (output_.capacity() <= KeptBufferBytes)
            output_.clear();
        else
            std::string().swap(output_);
        outputStart_ = 0;
    } else if (outputStart_ >= 64 * 1024 && outputStart_ * 2 >= output_.size()) {
        // A reader that never quite catches up would otherwise grow the buffer by what it has
        // already been sent.
        output_.erase(0, outputStart_);
        outputStart_ = 0;
    }
    return true;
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
    markEnding(closed ? (error ? EndReason::Reset : EndReason::Closed) : EndReason::Failed, error);
}

void PlayerConnection::close()
{
    if (descriptor_ < 0)
        return;
    closeDescriptor(descriptor_);
    descriptor_ = -1;
    std::string().swap(output_);
    outputStart_ = 0;
    std::string().swap(input);
}

}  // namespace quellmark
