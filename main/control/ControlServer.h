// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "ControlCommands.h"
#include "ControlPlace.h"
#include "ServerOptions.h"

class QTimer;

namespace quellmark {

class ControlConnection;
class ControlListener;
class ControlledServer;
struct LogEntry;

// The control socket, one more face of the server: quellmark-ctl (or socat) connects to a Unix
// domain socket (on Windows, the control pipe) and operates the server with the requests of
// ControlCommands. The system's side of it is the ControlListener's and its channels'.
//
// It never holds up the players' relay: every read and write is non-blocking, and what a client
// does not take waits in its own queue. Each client is bounded on its own: a request line of at
// most 64 KiB, no new request handled while 256 KiB of its replies wait, and a client following
// the event log that falls 1 MiB behind is dropped. At most MaxClients are connected at once;
// one more is told so and closed.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t MaxClients = 64;
    static constexpr std::size_t PauseBytes = 256 * 1024;
    static constexpr std::size_t FollowBoundBytes = 1024 * 1024;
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
    ControlPlace placeFor(const ServerOptions &options, bool headless) const;
    QString startError() const;
    // After open() failed: whether the options ask for what can never work (a configuration
    // error), not for what may work another time.
    bool failedByConfiguration() const { return configurationError_; }
    bool isListening() const;
    QString path() const;
    std::size_t clientCount() const { return connections_.size(); }

private:
    void acceptWaiting();
    void readFrom(ControlConnection *connection);
    void handleRequests(ControlConnection *connection);
    void follow(const LogEntry &entry);
    void scheduleFlush();
    void flushAll();
    void logLine(const QString &text);

    ControlledServer &server_;
    ControlCommands commands_;
    std::unique_ptr<ControlListener> listener_;
    QTimer *flushTimer_ = nullptr;
    std::vector<std::unique_ptr<ControlConnection>> connections_;
    bool configurationError_ = false;
    QElapsedTimer lastCrowdedLog_;  // refusals for lack of room are logged at most every 10 s
    int crowdedSinceLog_ = 0;
};

}  // namespace quellmark
