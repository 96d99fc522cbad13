// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A control connection by plain system calls, for a client that reads only when the test says
// so: Qt's sockets read whatever arrives on their own.
#include <QByteArray>
#include <QString>
#include <QTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class RawControl
{
public:
    static constexpr int WaitMs = 10000;

    explicit RawControl(const QString &path, int receiveBuffer = 0)
    {
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = path.toLocal8Bit();
        std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
        connected = ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawControl() { ::close(descriptor); }

    // Writes all of bytes, running the event loop while the server has no room for them.
    bool write(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        return QTest::qWaitFor(
                   [&] {
                       while (sent < bytes.size()) {
                           const ssize_t n = ::send(descriptor, bytes.constData() + sent,
                                                    std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
                           if (n <= 0)
                               return n < 0 && errno != EAGAIN;  // a failure ends the wait too
                           sent += n;
                       }
                       return true;
                   },
                   WaitMs)
            && sent == bytes.size();
    }

    // Reads until done(received) or the server closes the connection; false when neither came.
    template <typename Done> bool readUntil(Done done)
    {
        return QTest::qWaitFor(
            [&] {
                char buffer[65536];
                for (;;) {
                    const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        received.append(buffer, n);
                        continue;
                    }
                    if (n == 0 || errno != EAGAIN)
                        closed = true;
                    break;
                }
                return done(received) || closed;
            },
            WaitMs);
    }

    // Reads until the server has closed the connection.
    bool readToEnd()
    {
        return readUntil([](const QByteArray &) { return false; }) && closed;
    }

    // The status lines received so far.
    QList<QByteArray> statusLines() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &line : received.split('\n'))
            if (line.startsWith("OK") || line.startsWith("ERROR"))
                lines << line;
        return lines;
    }

    int descriptor = -1;
    bool connected = false;
    bool closed = false;
    QByteArray received;
};
