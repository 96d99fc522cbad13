#include "PlayerConnection.h"

#include <QSocketNotifier>

#include "SystemSocket.h"

using namespace quellmark;

PlayerConnection::PlayerConnection(int descriptor, QObject *parent)
    : QObject(parent)
    , descriptor_(descriptor)
{
    prepareConnection(descriptor_);
    peerOf(descriptor_, peerAddress_, peerPort_);
    readNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PlayerConnection::readyRead);
}

PlayerConnection::~PlayerConnection()
{
    close();
}

long PlayerConnection::receive(char *buffer, long size)
{
    if (descriptor_ < 0)
        return -1;
    const TransferResult result = receiveSome(descriptor_, buffer, size);
    if (result.closed || result.error) {
        fail(result.error);
        return -1;
    }
    return result.bytes;
}

bool PlayerConnection::send(const char *data, std::size_t length)
{
    if (descriptor_ < 0)
        return false;
    if (queuedBytes() == 0) {
        const TransferResult result = sendSome(descriptor_, data, long(length));
        if (result.closed || result.error) {
            fail(result.error);
            return false;
        }
        data += result.bytes;
        length -= std::size_t(result.bytes);
        if (length == 0)
            return true;
    }
    if (queuedBytes() + length > QueueLimit) {
        fail(0);
        return false;
    }
    compactQueue();
    queue_.append(data, length);
    if (!writeNotifier_) {
        writeNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &PlayerConnection::flushQueue);
    }
    writeNotifier_->setEnabled(true);
    return true;
}

void PlayerConnection::flushQueue()
{
    while (descriptor_ >= 0 && queuedBytes() > 0) {
        const TransferResult result = sendSome(descriptor_, queue_.data() + queueStart_, long(queuedBytes()));
        if (result.closed || result.error) {
            fail(result.error);
            emit sendFailed();
            return;
        }
        if (result.bytes == 0)
            return;  // the system is full again; the notifier calls back
        queueStart_ += std::size_t(result.bytes);
        compactQueue();
    }
    // All out: give the memory back rather than keep a large buffer for an idle player.
    std::string().swap(queue_);
    queueStart_ = 0;
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

void PlayerConnection::compactQueue()
{
    // A player that keeps reading but never quite catches up would otherwise grow the buffer
    // by what it has already been sent.
    if (queueStart_ >= 64 * 1024 && queueStart_ * 2 >= queue_.size()) {
        queue_.erase(0, queueStart_);
        queueStart_ = 0;
    }
}

void PlayerConnection::fail(int error)
{
    if (descriptor_ >= 0)
        error_ = error;
    close();
}

void PlayerConnection::close()
{
    if (descriptor_ < 0)
        return;
    // The notifiers stop watching before the descriptor goes; they may be the very senders of
    // the signal being handled now, so they are deleted later.
    for (QSocketNotifier *notifier : {readNotifier_, writeNotifier_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    closeDescriptor(descriptor_);
    descriptor_ = -1;
    std::string().swap(queue_);
    queueStart_ = 0;
}
