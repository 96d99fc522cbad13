// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FlowPolicy.h"
#include "Frame.h"
#include "GameStatus.h"
#include "Gatekeeper.h"
#include "Intake.h"
#include "Outbox.h"
#include "Passes.h"
#include "Player.h"
#include "PlayerRegistry.h"
#include "PlayerView.h"
#include "Readiness.h"
#include "RelayEvent.h"

namespace quellmark {

// The players' relay: the registry Clients with every player's record, the sending routines,
// the connection events, what the players are sent (the welcome and settings texts, the game
// status and the game host, held as bytes) and the operator's actions. The faces set the texts
// and act through plain calls and hear of every change through signals.
//
// A frame's road runs one way: the Intake reads and decodes a player's frames and hands each to
// SSockClientRead here, which builds what goes out and gives it to SendToAudience; the Outbox
// appends it to the queue of every recipient and writes the queues when the pass ends.
class TeamRelay : public QObject, private IntakeHandler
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
    quint16 serverPort() const { return intake_.port(); }
    // Whether the listening socket came from the service manager (socket activation).
    bool listensOnInheritedSocket() const { return intake_.listensOnInheritedSocket(); }

    // What the players are sent. Setting a text sends nothing; greetings use it from then on.
    void setWelcomeText(std::string text);
    const std::string &welcomeText() const { return welcome_; }
    void setSettingsText(std::string text);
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
    // was ended meanwhile. source says who sent it, for the log.
    bool broadcast(std::string_view text, const QString &source = QStringLiteral("the operator"));
    // Ends the connection of the player with that number as an ordinary departure; false when
    // no such player is connected. source says who, for the log.
    bool disconnectPlayer(quint64 number, const QString &source = QStringLiteral("the operator"));

    // Keeping the peace. A connection from an address a ban covers, or one too many from its
    // address, is turned away as it is accepted: it gets one line saying why and never enters
    // Clients. The bans go by the wall clock.
    const BanList &bans() const { return gate_->bans(); }
    // Sets ban, replacing one on the same range, and ends every player it covers, each told why
    // in a last line; returns how many it ended.
    std::size_t ban(Ban ban);
    // Lifts the ban on exactly range; false when there is none.
    bool unban(const AddressRange &range) { return gate_->bans().lift(range); }
    // Takes out the bans whose time is up, and returns them.
    std::vector<Ban> lapseBans() { return gate_->bans().lapse(gate_->nowMs()); }
    // How many players one address may have at once; 0: any number.
    void setMaxPerAddress(std::size_t most) { gate_->setMaxPerAddress(most); }
    // A muted player stays connected and listed, but its lines reach only itself and its names
    // are not taken. False when no such player is connected.
    bool setMuted(quint64 number, bool muted, const QString &source);
    // Milliseconds since the epoch; tests hand in a clock of their own.
    void setWallClock(std::function<std::int64_t()> clock) { gate_->setWallClock(std::move(clock)); }
    std::int64_t wallClockMs() const { return gate_->nowMs(); }

    // Whether each player's input budget applies (see RelayLimits::inputBytesPerSecond); off
    // lifts it, for benchmarks. Applies to players who connect from then on.
    void setInputLimit(bool on) { intake_.setInputLimit(on); }
    // Every limit of the flow control. Tests shorten its times; the defaults are for every run.
    void setLimits(const RelayLimits &limits) { policy_ = FlowPolicy(limits); }
    const RelayLimits &limits() const { return policy_.limits(); }

    // The players as the faces see them, in registration order.
    std::vector<PlayerView> players() const;
    std::size_t namedCount() const { return Clients.namedCount(); }

    // Player registry.
    const PlayerRegistry<Player> &clients() const { return Clients; }
    int FindClient(const Player *player) const { return Clients.FindClient(player); }
    void RefreshPlayerList();

    // Sending routines. text is the type letter followed by the message text. They return false
    // when some recipient's connection failed and is being ended.
    bool SendToAudience(std::string_view text, int flags, int index);
    bool SendPlayerList(int flags, int index);
    bool SendGameStatus(int flags, int index);

    // Connection events: a connection accepted (the relay takes the player over), a frame
    // received from a player, and the departure, which runs when the pass that ended the
    // connection ends.
    void SSockAccept(Player *player) override;
    void SSockClientRead(Player &player, char letter, std::string_view text) override;
    void SSockClientDisconnect(Player &player);

signals:
    // The registry changed during the pass that just ended: somebody joined, named or left.
    void playersChanged();
    void gameStatusChanged(quellmark::GameStatus status);
    // The game host was announced (not merely set): what it is now.
    void gameHostAnnounced(const std::string &host, const QString &source);
    // The welcome or the settings text changed.
    void textsChanged();
    void relayEvent(const quellmark::RelayEvent &event);
    // An error for the operator, already in the words to show. about is the event that carries
    // it: for a player's connection the Left event, with its number, name, address and port.
    void errorOccurred(const QString &message, const quellmark::RelayEvent &about);

private:
    void playerSlowed(Player &player) override;
    void descriptorsRanOut(std::size_t connections) override;
    void endPass();
    void passEnded();
    void release(Player &player);
    void reportEnd(const Player &player);

    std::unique_ptr<Readiness> readiness_;
    FlowPolicy policy_;
    Passes passes_;
    Outbox outbox_;
    PlayerRegistry<Player> Clients;
    Intake intake_;
    std::array<char, MaxFrameSize> SendBuffer{};
    Gatekeeper *gate_ = nullptr;

    std::string welcome_;
    std::string settings_;
    std::string gameHost_;
    GameStatus status_ = GameStatus::Looking;
    bool utf8_ = false;

    std::string playerList_;  // the list frame's text, rebuilt on every change
    bool listChanged_ = false;  // playersChanged is due at the end of the pass
    std::vector<std::unique_ptr<Player>> released_;  // freed when the pass ends
    QString startError_;
};

}  // namespace quellmark
