// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "ControlCommands.h"
#include "ControlListener.h"
#include "ControlPlace.h"
#include "ControlPolicy.h"
#include "ServerOptions.h"

class QTimer;

namespace quellmark {

class ControlChannel;
class ControlConnection;
class ControlDoor;
class ControlledServer;
class TurnPlayers;
struct ControlPeer;
struct LogEntry;

// The control socket, one more face of the server: quellmark-ctl (or socat) connects to a Unix
// domain socket (on Windows, the control pipe) and operates the server with the requests of
// ControlCommands. The system's side of it is the ControlListener's and its channels'.
//
// It never holds up the players' relay: every read and write is non-blocking, requests are
// answered in turns that each come when the event loop comes round, bounded across all clients
// (ControlLimits), and a long reply is made row by row as its client takes it. Each client is
// bounded on its own too: a request line of at most 64 KiB, no new request handled while
// 256 KiB of its replies wait, and a client following the event log that falls 1 MiB behind is
// dropped; all of them together hold at most 8 MiB of replies. A client idle for a minute is
// ended. At most 64 clients are connected at once, 4 more for root and the server's own user;
// one more is told so and closed, and the log says who holds the places.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t ReadBytes = 16 * 1024;  // one read of a client per wake-up

    explicit ControlServer(ControlledServer &server, QObject *parent = nullptr);
    // Tells the clients following the event log that the server ends, closes every connection
    // and removes the socket file.
    ~ControlServer() override;

    // Opens the control socket the options ask for on this face (ControlListener::placeFor; on
    // Unix controlPlace with XDG_RUNTIME_DIR from the environment). False only when --control named a socket that
    // cannot be opened: startError() says why. A default place that cannot be used is logged,
    // and the server runs without a control socket.
    bool open(const ServerOptions &options, bool headless);
    bool listen(const ControlPlace &place);
    // Where open() puts the control socket for these options on this face.
    ControlPlace placeFor(const ServerOptions &options, bool headless) const
    {
        return listener_->placeFor(options, headless);
    }
    QString startError() const { return listener_->error(); }
    // After open() failed: whether the options ask for what can never work (a configuration
    // error), not for what may work another time.
    bool failedByConfiguration() const { return configurationError_; }
    bool isListening() const { return listener_->isOpen(); }
    QString path() const { return listener_->path(); }
    std::size_t clientCount() const { return connections_.size(); }
    // Replies waiting for all clients together.
    std::size_t heldBytes() const;

    // Every bound of the control socket; tests shorten the times.
    void setLimits(const ControlLimits &limits);
    const ControlLimits &limits() const { return policy_.limits(); }

private:
    void admit(std::unique_ptr<ControlChannel> channel, const ControlPeer &peer);
    void readFrom(ControlConnection *connection);
    void serveTurn();
    bool step(ControlConnection *connection, ControlTurn &turn, TurnPlayers &players, std::size_t &held);
    bool makeRows(ControlConnection *connection, ControlTurn &turn, TurnPlayers &players, std::size_t &held);
    bool beginRequest(ControlConnection *connection, ControlTurn &turn, std::size_t &held);
    bool hasWork(const ControlConnection *connection, std::size_t held) const;
    void follow(const LogEntry &entry);
    void endIdle();
    void scheduleTurn();
    void flushAll();
    std::int64_t nowMs() const { return clock_.elapsed(); }
    void logLine(const QString &text);

    ControlledServer &server_;
    ControlCommands commands_;
    std::unique_ptr<ControlListener> listener_;
    ControlPolicy policy_;
    QElapsedTimer clock_;
    std::vector<std::unique_ptr<ControlConnection>> connections_;
    ControlDoor *door_ = nullptr;  // takes and refuses the clients
    QTimer *turnTimer_ = nullptr;  // the next turn, when the event loop comes round
    QTimer *idleTimer_ = nullptr;
    std::size_t cursor_ = 0;  // whose step comes first in the next turn
    bool configurationError_ = false;
};

}  // namespace quellmark
