// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DescriptorReserve.h"
#include "FlowPolicy.h"
#include "Frame.h"
#include "GameStatus.h"
#include "PlayerConnection.h"
#include "PlayerRegistry.h"
#include "Readiness.h"
#include "RelayEvent.h"

class QTimer;

namespace quellmark {

// The players' relay: the listening socket, the registry Clients with every connection, the
// sending routines, and the connection events. It holds as bytes what the players are sent (the
// welcome and settings texts, the game status and the game host); the window or the command line
// sets them through plain calls, and hears of changes through signals.
//
// Work happens in passes: a pass handles the sockets found ready at one moment (or one operator
// action, or one monitor tick). A frame is built once and shared by the queues of its
// recipients during the pass; connections that failed are ended after it, and then every
// connection with output is written once. Nothing waits past the end of its pass.
//
// Each player's output is its own: a reader that falls behind never stops anyone else's input
// (see FlowPolicy for every rule of the flow control).
class TeamRelay : public QObject
{
    Q_OBJECT
public:
    explicit TeamRelay(QObject *parent = nullptr, Readiness::Kind readiness = Readiness::defaultKind());
    // Closes every connection without any disconnect handling: nothing is sent.
    ~TeamRelay() override;

    // Listens at port (0: the system picks one) on every IPv4 address, or on address (IPv4 or
    // IPv6; "::" for both). On failure the message is in startError() and nothing listens.
    bool listen(quint16 port, const std::string &address = std::string());
    QString startError() const { return startError_; }
    quint16 serverPort() const;

    // What the players are sent. Setting a text sends nothing; greetings use it from then on.
    void setWelcomeText(std::string text) { welcome_ = std::move(text); }
    const std::string &welcomeText() const { return welcome_; }
    void setSettingsText(std::string text) { settings_ = std::move(text); }
    const std::string &settingsText() const { return settings_; }
    // Whether the players' texts are UTF-8, so that no cut splits a character; by default they
    // are in a single-byte code page and are cut anywhere.
    void setTextsAreUtf8(bool utf8) { utf8_ = utf8; }
    bool textsAreUtf8() const { return utf8_; }
    // The game host greetings carry, cut to its 254 bytes. Sends nothing.
    void setGreetingHost(std::string_view host);
    const std::string &gameHost() const { return gameHost_; }
    GameStatus gameStatus() const { return status_; }

    // The operator's actions and the monitor's announcement, each one pass.
    // Announces host to the named players, then switches the status to "Running" and sends it
    // once more. source says who set it, for the log.
    void announceGameHost(std::string_view host, const QString &source);
    // Sends the status to everybody when it changes.
    void setGameStatus(GameStatus status);
    // Takes the new settings text and sends it to everybody.
    void publishSettings(std::string text);
    // Sends text (cut to 254 bytes) as a line to everybody. False when a recipient failed or
    // was ended meanwhile.
    bool broadcast(std::string_view text);
    // Ends a player's connection as an ordinary departure.
    void disconnectPlayer(PlayerConnection *socket);

    // Whether each player's input budget applies (see limits::InputBytesPerSecond); off lifts
    // it, for benchmarks. Applies to players who connect from then on.
    void setInputLimit(bool on) { inputLimit_ = on; }
    // The rules on readers that fall behind or stop, and on flooders (FlowPolicy). Tests shorten
    // their times; the defaults are for every run.
    void setFlowLimits(const FlowLimits &limits) { policy_ = FlowPolicy(limits); }

    const PlayerRegistry<PlayerConnection *> &clients() const { return Clients; }

    // Player registry.
    int FindClient(PlayerConnection *socket) const { return Clients.FindClient(socket); }
    void RefreshPlayerList();

    // Sending routines. text is the type letter followed by the message text. They return false
    // when some recipient's connection failed and is being ended.
    bool SendToAudience(std::string_view text, int flags, int index);
    bool SendPlayerList(int flags, int index);
    bool SendGameStatus(int flags, int index);

    // Connection events.
    void SSockAccept(PlayerConnection *socket);
    void SSockClientRead(PlayerConnection *socket);
    void SSockClientDisconnect(PlayerConnection *socket);

signals:
    // The registry changed during the pass that just ended: somebody joined, named or left.
    void playersChanged();
    void gameStatusChanged(quellmark::GameStatus status);
    // The game host was announced (not merely set): what it is now.
    void gameHostAnnounced(const std::string &host, const QString &source);
    void relayEvent(const quellmark::RelayEvent &event);
    // An error for the operator, already in the words to show. about is the event that carries
    // it: for a player's connection the Left event, with its number, name, address and port.
    void errorOccurred(const QString &message, const quellmark::RelayEvent &about);

private:
    class Pass;
    void handlePass(const Readiness::Event *events, int count);
    void endPass();
    void acceptWaiting();
    void handleFrame(PlayerConnection *socket, char letter, std::string_view text);
    bool deliver(PlayerConnection *socket, const SharedFrame &frame, FrameKind kind);
    void flushNow(PlayerConnection *socket);
    void flushAll();
    void endConnection(PlayerConnection *socket, PlayerConnection::EndReason reason, int error = 0);
    void reportEnd(PlayerConnection *socket);
    void release(PlayerConnection *socket);
    void watchWrites(PlayerConnection *socket, bool on);
    void emitEvent(RelayEvent event);
    void reportError(const QString &message);

    // Flow control (relay/FlowControl.cpp).
    struct Turn;
    // The clock in milliseconds. A pass reads it once: the rules count in tens of milliseconds
    // and more, and a line to a thousand players would otherwise read it a thousand times.
    std::int64_t nowMs()
    {
        if (passDepth_ == 0)
            return clock_.elapsed();
        if (passNowMs_ < 0)
            passNowMs_ = clock_.elapsed();
        return passNowMs_;
    }
    void takeTurn(PlayerConnection *socket);
    std::size_t feedTurn(PlayerConnection *socket, std::string_view bytes, Turn &turn);
    void afterTurn(PlayerConnection *socket, const Turn &turn);
    void pauseReading(PlayerConnection *socket, std::int64_t resumeAtMs);
    bool sendersWait() const { return policy_.sendersWait(holders_, Clients.Clients.size()); }
    void restate(PlayerConnection *socket, std::size_t unsentBefore);
    void tick();
    void scheduleTick(int delayMs);
    void forget(PlayerConnection *socket);

    std::unique_ptr<Readiness> readiness_;
    int listening_ = -1;
    QTimer *acceptRetry_ = nullptr;
    DescriptorReserve reserve_;
    PlayerRegistry<PlayerConnection *> Clients;
    std::array<char, MaxFrameSize> RecvBuffer{};
    std::array<char, MaxFrameSize> SendBuffer{};

    std::string welcome_;
    std::string settings_;
    std::string gameHost_;
    GameStatus status_ = GameStatus::Looking;
    bool utf8_ = false;

    int passDepth_ = 0;
    std::int64_t passNowMs_ = -1;  // the clock as this pass read it; -1: not read yet
    std::string playerList_;  // the list frame's text, rebuilt on every change
    bool listChanged_ = false;  // playersChanged is due at the end of the pass
    std::vector<PlayerConnection *> dirty_;  // output appended during this pass
    std::vector<PlayerConnection *> ending_;  // ended, not yet taken out of Clients
    std::vector<std::unique_ptr<PlayerConnection>> released_;  // freed when the pass ends
    QElapsedTimer clock_;
    bool inputLimit_ = true;
    std::size_t appendedBytes_ = 0;  // output appended so far: what a frame costs
    FlowPolicy policy_;
    // Sums over the records, kept as the records change, so that no rule walks every
    // connection for each frame.
    std::size_t totalUnsent_ = 0;  // output waiting in all queues
    int holders_ = 0;  // connections whose record says holding
    QTimer *tick_ = nullptr;  // the one housekeeping timer: turns, resumes, stopped readers
    std::int64_t lastCheckMs_ = 0;  // when every reader's progress was last looked at
    std::size_t tickCursor_ = 0;  // where the next tick's turns begin
    quint64 nextSerial_ = 1;
    quint64 endsQueued_ = 0;  // connections ended so far
    QString startError_;
};

}  // namespace quellmark
