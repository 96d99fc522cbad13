// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlConnection.h"

#include "ControlProtocol.h"

namespace quellmark {

// Buffers one client's replies and tells when its input holds something to act on. Appended bytes
// wait in output_, with outputStart_ marking how far flush() has got; what the channel does not
// take now stays for the next flush().
ControlConnection::ControlConnection(std::unique_ptr<ControlChannel> channel, const ControlPeer &peer)
    : channel_(std::move(channel))
    , peer_(peer)
{ }

ControlConnection::~ControlConnection() = default;

bool ControlConnection::flush()
{
    while (outputStart_ < output_.size()) {
        const long n = channel_->write(output_.data() + outputStart_, output_.size() - outputStart_);
        if (n > 0) {
            outputStart_ += std::size_t(n);
            written_ += std::uint64_t(n);
            continue;
        }
        if (n == 0)
            break;
        return false;
    }
    if (outputStart_ == output_.size()) {
        output_.clear();
        outputStart_ = 0;
        // A long reply's buffer is not kept for a client that idles afterwards.
        if (output_.capacity() > 64 * 1024)
            output_.shrink_to_fit();
    } else if (outputStart_ > 64 * 1024 && outputStart_ * 2 > output_.size()) {
        // Waiting until over half is sent keeps each move smaller than what was sent: of 200 KiB,
        // 90 sent moves nothing, 110 sent moves the remaining 90.
        output_.erase(0, outputStart_);
        outputStart_ = 0;
    }
    return true;
}

void ControlConnection::discardOutput()
{
    // written_ stays as it is, since it counts only bytes the channel took.
    output_.clear();
    output_.shrink_to_fit();
    outputStart_ = 0;
}

bool ControlConnection::requestReady() const
{
    return !following
        && (input.find('\n') != std::string::npos || input.size() > control::MaxRequestLine
            || (inputEnded && !input.empty()));
}

}  // namespace quellmark
