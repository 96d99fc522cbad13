// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlConnection.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quellmark {

ControlConnection::ControlConnection(int descriptor, const ControlPeer &peer)
    : descriptor_(descriptor)
    , peer_(peer)
{ }

ControlConnection::~ControlConnection()
{
    // The notifiers go before the descriptor they watch.
    readNotifier.reset();
    writeNotifier.reset();
    ::close(descriptor_);
}

ControlConnection::ReadResult ControlConnection::readSome(std::size_t atMost)
{
    const std::size_t had = input.size();
    input.resize(had + atMost);
    for (;;) {
        const ssize_t n = ::recv(descriptor_, input.data() + had, atMost, MSG_DONTWAIT);
        const int error = errno;
        if (n > 0) {
            input.resize(had + std::size_t(n));
            return ReadResult::Data;
        }
        input.resize(had);
        if (n == 0)
            return ReadResult::Ended;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return ReadResult::Nothing;
        return ReadResult::Failed;
    }
}

bool ControlConnection::flush()
{
    while (outputStart_ < output_.size()) {
        const ssize_t n = ::send(descriptor_, output_.data() + outputStart_, output_.size() - outputStart_,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            outputStart_ += std::size_t(n);
            written_ += std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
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
        output_.erase(0, outputStart_);
        outputStart_ = 0;
    }
    return true;
}

void ControlConnection::discardOutput()
{
    output_.clear();
    output_.shrink_to_fit();
    outputStart_ = 0;
}

}  // namespace quellmark
