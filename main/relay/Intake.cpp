// SPDX-License-Identifier: GPL-3.0-or-later
#include "Intake.h"

#include <QTimer>

#include "FlowPolicy.h"
#include "Outbox.h"
#include "Passes.h"
#include "Player.h"

namespace quellmark {

Intake::Intake(Readiness &readiness, Outbox &outbox, const FlowPolicy &policy, Passes &passes,
               const PlayerRegistry<Player> &clients, IntakeHandler &handler, QObject *parent)
    : QObject(parent)
    , readiness_(readiness)
    , outbox_(outbox)
    , policy_(policy)
    , passes_(passes)
    , clients_(clients)
    , handler_(handler)
    , acceptRetry_(new QTimer(this))
    , reserve_(policy.limits().reservedDescriptors)
    , tick_(new QTimer(this))
{
    tick_->setSingleShot(true);
    connect(tick_, &QTimer::timeout, this, &Intake::tick);
    acceptRetry_->setSingleShot(true);
    connect(acceptRetry_, &QTimer::timeout, this, &Intake::retryAccepting);
}

Intake::~Intake()
{
    acceptRetry_->stop();
    if (listening_.descriptor != NoSocket) {
        readiness_.remove(listening_);
        closeDescriptor(listening_.descriptor);
    }
}

bool Intake::listen(quint16 port, const std::string &address, QString &error)
{
    // A socket the service manager holds comes first: the port stays held while the server
    // restarts. Without one the server opens its own.
    ListenResult listening = takeInheritedListeningSocket();
    inherited_ = listening.descriptor != NoSocket || !listening.error.isEmpty();
    if (!inherited_)
        listening = openListeningSocket(port, address);
    if (listening.descriptor == NoSocket) {
        error = listening.error;
        return false;
    }
    listening_.descriptor = listening.descriptor;
    readiness_.add(listening_);
    scheduleTick(policy_.limits().idleTickMs);
    return true;
}

quint16 Intake::port() const
{
    return listening_.descriptor != NoSocket ? localPortOf(listening_.descriptor) : 0;
}

void Intake::handlePass(const Readiness::Event *events, int count)
{
    Passes::Pass pass(passes_);
    const std::size_t start = outbox_.appendedSoFar();
    for (int i = 0; i < count; ++i) {
        const Readiness::Event &ready = events[i];
        if (ready.watch == &listening_) {
            acceptWaiting();
            continue;
        }
        Player &player = Player::of(*ready.watch);
        if (player.isEnding())
            continue;
        if (ready.writable)
            outbox_.flush(player);
        if (!ready.readable || player.flow.paused || clients_.FindClient(&player) < 0)
            continue;
        if (policy_.passHasRoom(outbox_.appendedSoFar() - start)) {
            takeTurn(player);
        } else {
            // This pass has done its share: the turn comes at the next tick.
            player.flow.turnQueued = true;
            scheduleTick(0);
        }
    }
}

void Intake::acceptWaiting()
{
    // Takes the connections waiting now, up to a bounded number: a team joining at once is
    // greeted in few passes, and a thousand joining never hold the loop for long.
    const RelayLimits &limits = policy_.limits();
    for (int taken = 0; listening_.descriptor != NoSocket && taken < limits.passAccepts; ++taken) {
        const AcceptResult accepted = acceptConnection(listening_.descriptor);
        if (accepted.descriptor == NoSocket) {
            if (accepted.outOfResources)
                outOfDescriptors();
            return;
        }
        const InputBudget budget(inputLimit_ ? limits.inputBytesPerSecond : 0.0, limits.inputBurstBytes,
                                 passes_.nowMs(), limits.inputFirstBurstBytes, limits.floorLinesPerSecond,
                                 limits.floorLineBurst);
        auto *player = new Player(accepted.descriptor, nextSerial_++, budget, limits);
        player->acceptedMs = passes_.nowMs();
        readiness_.add(player->watch);
        handler_.SSockAccept(player);
    }
}

// Accepting found no descriptor left: the reserve goes to the rest of the program, and the
// oldest connections that never sent a frame are ended to make room for the newcomers waiting in
// the backlog. Accepting goes on once the reserve could be taken again.
void Intake::outOfDescriptors()
{
    reserve_.giveUp();
    readiness_.setReading(listening_, false);
    const std::int64_t now = passes_.nowMs();
    if (policy_.warnsOfDescriptors(ranOutMs_, now))
        handler_.descriptorsRanOut(clients_.size());
    ranOutMs_ = now;
    const std::size_t ended = makeRoom();
    acceptRetry_->start(ended > 0 ? 0 : policy_.limits().acceptRetryMs);
}

// Accepting goes on once the whole reserve could be taken again. Until then the room is made
// here too: a helper thread of the program may have taken some of the descriptors meanwhile, and
// connections that were too young to be ended at first may have passed their grace. The ended
// connections close when the pass ends: the next try comes at once.
void Intake::retryAccepting()
{
    if (listening_.descriptor == NoSocket)
        return;
    if (reserve_.take()) {
        readiness_.setReading(listening_, true);
        return;
    }
    Passes::Pass pass(passes_);
    const std::size_t ended = makeRoom();
    acceptRetry_->start(ended > 0 ? 0 : policy_.limits().acceptRetryMs);
}

// Ends the oldest connections that have sent no frame for their grace, as many as the policy
// makes room for; returns how many.
std::size_t Intake::makeRoom()
{
    const std::size_t room = policy_.roomToMake();
    const std::int64_t now = passes_.nowMs();
    std::size_t ended = 0;
    for (Player *player : clients_.Clients) {
        if (ended == room)
            break;
        if (player->isEnding() || !policy_.makesRoom(player->sentFrame, player->acceptedMs, now))
            continue;
        outbox_.end(*player, EndReason::MadeRoom);
        ++ended;
    }
    return ended;
}

void Intake::takeTurn(Player &player)
{
    Turn turn;
    // What an earlier turn left comes first.
    if (!player.input.empty()) {
        const std::size_t used = feedTurn(player, player.input, turn);
        player.input.erase(0, used);
    }
    const int receives = policy_.limits().turnReceives;
    for (int i = 0; i < receives && turn.open && player.input.empty() && !player.isEnding(); ++i) {
        const long received = player.receive(RecvBuffer.data(), long(RecvBuffer.size()));
        if (received < 0) {
            outbox_.end(player, player.endReason(), player.error());
            return;
        }
        if (received == 0) {
            turn.drained = true;
            break;
        }
        const std::string_view bytes(RecvBuffer.data(), std::size_t(received));
        const std::size_t used = feedTurn(player, bytes, turn);
        if (used < bytes.size())
            player.input.assign(bytes.substr(used));
    }
    endTurn(player, turn);
}

std::size_t Intake::feedTurn(Player &player, std::string_view bytes, Turn &turn)
{
    return player.decoder.feedUntil(bytes, [&](char letter, std::string_view text) {
        const std::size_t before = outbox_.appendedSoFar();
        const std::size_t behindBefore = outbox_.behindGrowthSoFar();
        handler_.SSockClientRead(player, letter, text);
        player.sentFrame = true;
        const std::size_t output = outbox_.appendedSoFar() - before;
        const std::size_t behind = outbox_.behindGrowthSoFar() - behindBefore;
        const std::int64_t now = passes_.nowMs();
        const bool uncharged = letter == 'm' ? player.budget.takeLine(now) : letter == 'n' && !player.flow.named;
        if (letter == 'n')
            player.flow.named = true;
        const double charged = policy_.charge(output, behind, uncharged);
        player.budget.spend(charged, now);
        // The start, the letter and the zero.
        policy_.frameHandled(player.flow, text.size() + 3, double(output), charged);
        ++turn.frames;
        turn.output += output;
        turn.open = policy_.turnGoesOn(turn, player.isEnding(), player.budget.available(now));
        return turn.open;
    });
}

void Intake::endTurn(Player &player, const Turn &turn)
{
    if (player.isEnding())
        return;
    const std::int64_t now = passes_.nowMs();
    const std::int64_t wait = turn.open ? 0 : player.budget.msUntilAvailable(now);
    const std::size_t pending = wait > 0 ? player.pendingInput() : 0;
    const TurnEnd end =
        policy_.afterTurn(player.flow, turn, wait, pending, player.budget.ratePerSecond(), !player.input.empty(), now);
    if (end.slowedBegins)
        handler_.playerSlowed(player);
    switch (end.action) {
    case TurnEnd::Action::None:
        break;
    case TurnEnd::Action::Pause:
        pauseReading(player, end.resumeAtMs);
        break;
    case TurnEnd::Action::Flooded:
        outbox_.end(player, EndReason::Flooded);
        break;
    case TurnEnd::Action::QueueTurn:
        player.flow.turnQueued = true;
        scheduleTick(0);
        break;
    }
}

void Intake::pauseReading(Player &player, std::int64_t resumeAtMs)
{
    player.flow.resumeAtMs = resumeAtMs;
    if (!player.flow.paused) {
        player.flow.paused = true;
        readiness_.setReading(player.watch, false);
    }
    scheduleTick(policy_.limits().busyTickMs);
}

void Intake::scheduleTick(int delayMs)
{
    if (!tick_->isActive() || tick_->remainingTime() > delayMs)
        tick_->start(delayMs);
}

// The one housekeeping timer: looks at how far each reader with waiting output has got and ends
// those that stopped, lets paused players be read again once they may, and runs the turns that
// input left over for.
void Intake::tick()
{
    Passes::Pass pass(passes_);
    const std::int64_t now = passes_.nowMs();
    lookAtReaders(now);
    bool paused = resumePlayers(now);
    // Clients does not change size before the pass ends: ended connections leave it then.
    const auto &players = clients_.Clients;
    const TickTurns turns = policy_.takeTickTurns(
        players.size(), tickCursor_,
        [&](std::size_t at) { return !players[at]->isEnding() && players[at]->flow.turnQueued; },
        [&](std::size_t at) { return policy_.light(players[at]->flow); },
        [&](std::size_t at) {
            Player &player = *players[at];
            const std::size_t before = outbox_.appendedSoFar();
            player.flow.turnQueued = false;
            takeTurn(player);
            paused |= player.flow.paused;
            return std::make_pair(outbox_.appendedSoFar() - before, player.flow.turnQueued);
        });
    tickCursor_ = turns.nextCursor;
    tick_->start(policy_.nextTickMs(turns.turnsLeft, paused));
}

void Intake::lookAtReaders(std::int64_t now)
{
    if (!policy_.looksAtReaders(lastLookMs_, now))
        return;
    lastLookMs_ = now;
    for (Player *player : clients_.Clients) {
        const std::size_t unsent = player->unsentBytes();
        if (player->isEnding() || unsent == 0)
            continue;
        policy_.acknowledged(player->flow, player->acknowledgedBytes(), now);
        player->flow.windowOpen = player->peerWindowOpen();
        if (policy_.check(player->flow, unsent, now, player->flow.windowOpen) != FlowVerdict::Keep)
            outbox_.end(*player, EndReason::StoppedReading);
    }
}

// Paused players that may be read again; true while any stays paused.
bool Intake::resumePlayers(std::int64_t now)
{
    bool paused = false;
    for (Player *player : clients_.Clients) {
        FlowRecord &flow = player->flow;
        if (player->isEnding() || !flow.paused)
            continue;
        if (!policy_.resumes(flow, now)) {
            paused = true;
            continue;
        }
        flow.paused = false;
        readiness_.setReading(player->watch, true);
        if (!player->input.empty())
            flow.turnQueued = true;
    }
    return paused;
}

}  // namespace quellmark
