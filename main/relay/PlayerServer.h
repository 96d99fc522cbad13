#pragma once

#include <QObject>

class PlayerConnection;
class QSocketNotifier;
class QTimer;

// The listening socket of the players' protocol. Each accepted connection becomes a
// PlayerConnection, a child of the server, handed out through playerAccepted. When the process
// runs out of descriptors, the server stops watching for connections for a moment instead of
// spinning on a backlog it cannot take; the players wait there and are taken once descriptors
// are free again.
class PlayerServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int RetryAfterMs = 250;

    explicit PlayerServer(QObject *parent = nullptr);
    ~PlayerServer() override;

    // Takes over a socket that listens already.
    void listenOn(int descriptor);
    quint16 serverPort() const;
    void close();

signals:
    void playerAccepted(PlayerConnection *connection);

private:
    void acceptWaiting();

    int descriptor_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *retry_ = nullptr;
};
