#pragma once

#include <QObject>

#include <string>

class QSocketNotifier;

// One player's TCP connection, driven by the event loop: a read notifier that is always on, and
// a write notifier that is on only while frames wait for the system to take them. Frames go
// straight to the system; only what it cannot take at once is queued here, up to QueueLimit.
// An idle connection holds no buffer at all.
class PlayerConnection : public QObject
{
    Q_OBJECT

public:
    // A player whose unsent frames would pass this has stopped reading: its connection fails,
    // so that it can neither stall the others nor grow the server's memory.
    static constexpr std::size_t QueueLimit = 128 * 1024;

    // Takes over an accepted socket.
    PlayerConnection(int descriptor, QObject *parent);
    ~PlayerConnection() override;

    const std::string &peerAddress() const { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }
    bool isOpen() const { return descriptor_ >= 0; }
    std::size_t queuedBytes() const { return queue_.size() - queueStart_; }

    // Receives up to size waiting bytes. Returns how many; 0 when nothing is waiting; -1 when
    // the connection has ended (error() tells whether it failed).
    long receive(char *buffer, long size);

    // Hands a frame to the system, queueing what it cannot take now. False when the connection
    // is closed, has failed, or would queue more than QueueLimit.
    bool send(const char *data, std::size_t length);

    // 0 after the peer's close or reset; otherwise the system's error number of the failure.
    int error() const { return error_; }

    // Closes the socket; nothing more is sent or received.
    void close();

signals:
    // Data or the peer's close is waiting to be received.
    void readyRead();
    // Sending what was queued failed; the connection is closed.
    void sendFailed();

private:
    void flushQueue();
    void compactQueue();
    void fail(int error);

    int descriptor_ = -1;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    std::string queue_;
    std::size_t queueStart_ = 0;  // bytes of queue_ already sent
    std::string peerAddress_;
    quint16 peerPort_ = 0;
    int error_ = 0;
};
