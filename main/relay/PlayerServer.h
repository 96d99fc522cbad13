#pragma once

#include <QTcpServer>

class PlayerConnection;

// The listening socket of the players' protocol. Each accepted connection becomes a
// PlayerConnection, a child of the server, handed out through playerAccepted.
class PlayerServer : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

signals:
    void playerAccepted(PlayerConnection *connection);

protected:
    void incomingConnection(qintptr descriptor) override;
};
