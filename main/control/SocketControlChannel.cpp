// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketControlChannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quellmark {

// Carries a control connection over a connected socket that it owns, without blocking: Qt's
// notifiers on the event loop say when to try again, and read() and write() move what they can at
// once. The descriptor is closed by refuse() or else by the destructor. refuse() also drops both
// notifiers, so it has to be the last call before destruction.
SocketControlChannel::SocketControlChannel(int descriptor)
    : descriptor_(descriptor)
    , readNotifier_(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
    , writeNotifier_(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write))
{
    // A socket with room in its buffer is writable all the time, so this notifier would fire on
    // every turn of the loop; it runs only when asked for, and once per request.
    writeNotifier_->setEnabled(false);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &ControlChannel::readable);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        writeNotifier_->setEnabled(false);
        emit writable();
    });
}

SocketControlChannel::~SocketControlChannel()
{
    // The notifiers go before the descriptor they watch.
    readNotifier_.reset();
    writeNotifier_.reset();
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

ControlChannel::ReadResult SocketControlChannel::read(std::string &input, std::size_t atMost)
{
    // New bytes go behind what input holds already: with 10 bytes there and 100 received, it ends
    // at 110. atMost must be above zero, as an empty recv would look like the end.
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

long SocketControlChannel::write(const char *data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::send(descriptor_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        // 0 means the buffer is full and the data should be offered again later; -1 means the
        // connection failed.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void SocketControlChannel::watchReading(bool on)
{
    readNotifier_->setEnabled(on);
}

void SocketControlChannel::watchWriting(bool on)
{
    writeNotifier_->setEnabled(on);
}

void SocketControlChannel::refuse(const std::string &reply)
{
    // A fresh socket's buffer takes a line at once. What the client sent already is read and
    // dropped first: closing over unread bytes would reset the connection before it reads why.
    readNotifier_.reset();
    writeNotifier_.reset();
    [[maybe_unused]] const ssize_t sent = ::send(descriptor_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor_, SHUT_WR);
    char discard[4096];
    // Bounded to 16 reads, 64 KiB at most, so that a client that keeps sending cannot hold up the
    // loop.
    for (int i = 0; i < 16 && ::recv(descriptor_, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) { }
    ::close(descriptor_);
    // Keeps the destructor from closing the number again, which may belong to another connection
    // by then.
    descriptor_ = -1;
}

}  // namespace quellmark
