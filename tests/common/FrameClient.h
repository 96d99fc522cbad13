// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A player's connection for tests: connects to the server under test, collects every frame it
// receives, and sends raw bytes.
#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Whether nothing else listens on port, so that a server started there is the one answering.
inline bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

class FrameClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int WaitMs = 10000;

    // from: the local address to connect from (any 127.x.y.z is this machine's), or empty for
    // the system's choice.
    explicit FrameClient(quint16 port, QObject *parent = nullptr, const QString &host = QStringLiteral("127.0.0.1"),
                         const QString &from = QString())
        : QObject(parent)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { collect(); });
        if (!from.isEmpty())
            socket.bind(QHostAddress(from));
        socket.connectToHost(host, port);
    }

    bool waitConnected()
    {
        return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(WaitMs);
    }

    // Waits until at least n frames have arrived in all.
    bool waitFrames(int n)
    {
        return QTest::qWaitFor([&] { return received.size() >= n; }, WaitMs);
    }

    // The next frame not taken yet, or an empty array when none came in time.
    QByteArray next()
    {
        if (!waitFrames(taken + 1))
            return QByteArray();
        return received.at(taken++);
    }

    // Takes frames up to and including the first one that starts with prefix; returns it.
    QByteArray nextStartingWith(const QByteArray &prefix)
    {
        for (QByteArray frame = next(); !frame.isEmpty(); frame = next())
            if (frame.startsWith(prefix))
                return frame;
        return QByteArray();
    }

    // The latest frame received so far that starts with prefix, without waiting.
    QByteArray latest(const QByteArray &prefix) const
    {
        for (auto it = received.crbegin(); it != received.crend(); ++it)
            if (it->startsWith(prefix))
                return *it;
        return QByteArray();
    }

    void skipGreeting() { nextStartingWith(frameStart('s')); }

    // Whether the server ended the connection within the wait.
    bool waitClosedByServer()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, WaitMs);
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    static QByteArray frame(char letter, const QByteArray &text) { return frameStart(letter) + text + '\0'; }
    static QByteArray frameStart(char letter) { return QByteArray(1, '\xff') + letter; }

    QTcpSocket socket;
    QList<QByteArray> received;  // whole frames, terminator included
    int taken = 0;

private:
    void collect()
    {
        pending += socket.readAll();
        for (qsizetype zero = pending.indexOf('\0'); zero >= 0; zero = pending.indexOf('\0')) {
            received << pending.left(zero + 1);
            pending.remove(0, zero + 1);
        }
    }

    QByteArray pending;
};
