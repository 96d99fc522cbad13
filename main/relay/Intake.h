// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DescriptorReserve.h"
#include "Frame.h"
#include "PlayerRegistry.h"
#include "Readiness.h"

class QTimer;

namespace quellmark {

class FlowPolicy;
class Outbox;
class Passes;
class Player;
struct Turn;

// What the intake hands on: a new connection, each frame a player sent, and a player its budget
// begins to slow.
class IntakeHandler
{
public:
    // The handler takes the player over.
    virtual void SSockAccept(Player *player) = 0;
    virtual void SSockClientRead(Player &player, char letter, std::string_view text) = 0;
    virtual void playerSlowed(Player &player) = 0;
    // Accepting found no descriptor left with connections open (the first time in a while).
    virtual void descriptorsRanOut(std::size_t connections) = 0;

protected:
    ~IntakeHandler() = default;
};

// Where frames come in: the listening socket and its accepts, each player's turns of reading and
// decoding (bounded by the flow policy and the player's input budget), and the housekeeping tick
// that resumes paused players, takes the turns a pass left over, and ends readers that stopped.
class Intake : public QObject
{
    Q_OBJECT
public:
    Intake(Readiness &readiness, Outbox &outbox, const FlowPolicy &policy, Passes &passes,
           const PlayerRegistry<Player> &clients, IntakeHandler &handler, QObject *parent = nullptr);
    ~Intake() override;

    // Listens on the socket the service manager handed over, if it did (port and address are
    // then its business), else at port on every IPv4 address, or on address; false with the
    // reason in error.
    bool listen(quint16 port, const std::string &address, QString &error);
    quint16 port() const;
    // Whether the service manager handed over a socket: the one listened on, or, when listen
    // failed, the one that could not be used.
    bool listensOnInheritedSocket() const { return inherited_; }

    // Whether each player's input budget applies; for players who connect from then on.
    void setInputLimit(bool on) { inputLimit_ = on; }

    // The sockets Readiness found ready at one moment.
    void handlePass(const Readiness::Event *events, int count);

private:
    void acceptWaiting();
    void outOfDescriptors();
    void retryAccepting();
    std::size_t makeRoom();
    void takeTurn(Player &player);
    std::size_t feedTurn(Player &player, std::string_view bytes, Turn &turn);
    void endTurn(Player &player, const Turn &turn);
    void pauseReading(Player &player, std::int64_t resumeAtMs);
    void tick();
    void lookAtReaders(std::int64_t now);
    bool resumePlayers(std::int64_t now);
    void scheduleTick(int delayMs);

    Readiness &readiness_;
    Outbox &outbox_;
    const FlowPolicy &policy_;
    Passes &passes_;
    const PlayerRegistry<Player> &clients_;
    IntakeHandler &handler_;
    SocketWatch listening_;
    QTimer *acceptRetry_ = nullptr;
    DescriptorReserve reserve_;
    QTimer *tick_ = nullptr;  // the one housekeeping timer: turns, resumes, stopped readers
    std::int64_t lastLookMs_ = 0;  // when every reader's progress was last looked at
    std::int64_t ranOutMs_ = -1;  // when accepting last found no descriptor left; -1: never
    std::size_t tickCursor_ = 0;  // where the next tick's turns begin
    quint64 nextSerial_ = 1;
    bool inputLimit_ = true;
    bool inherited_ = false;
    std::array<char, MaxFrameSize> RecvBuffer{};
};

}  // namespace quellmark
