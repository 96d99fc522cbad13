// SPDX-License-Identifier: GPL-3.0-or-later
// Fairness between players: each connection's input is handled in bounded turns, a player over
// its input budget is not read until the budget refills (and is ended when it floods), a reader
// that falls behind is given time within its own bound, and readers that stopped are ended.
// Every decision is FlowPolicy's; this file measures, asks and acts.
#include "TeamRelay.h"

#include <QTimer>

#include "RelayLimits.h"
#include "RelayPass.h"

namespace quellmark {

struct TeamRelay::Turn
{
    int frames = 0;
    std::size_t output = 0;
    bool open = true;  // the connection may go on with its next frame
    bool drained = false;  // the system had nothing more from it
};

void TeamRelay::takeTurn(PlayerConnection *socket)
{
    Turn turn;
    // What an earlier turn left comes first.
    if (!socket->input.empty()) {
        const std::size_t used = feedTurn(socket, socket->input, turn);
        socket->input.erase(0, used);
    }
    for (int i = 0; i < limits::TurnReceives && turn.open && socket->input.empty() && !socket->isEnding(); ++i) {
        const long received = socket->receive(RecvBuffer.data(), long(RecvBuffer.size()));
        if (received < 0) {
            endConnection(socket, socket->endReason(), socket->error());
            return;
        }
        if (received == 0) {
            turn.drained = true;
            break;
        }
        const std::string_view bytes(RecvBuffer.data(), std::size_t(received));
        const std::size_t used = feedTurn(socket, bytes, turn);
        if (used < bytes.size())
            socket->input.assign(bytes.substr(used));
    }
    afterTurn(socket, turn);
}

std::size_t TeamRelay::feedTurn(PlayerConnection *socket, std::string_view bytes, Turn &turn)
{
    return socket->decoder().feedUntil(bytes, [&](char letter, std::string_view text) {
        const std::size_t before = appendedBytes_;
        handleFrame(socket, letter, text);
        const std::size_t cost = appendedBytes_ - before;
        const std::int64_t now = nowMs();
        socket->budget().spend(double(cost), now);
        socket->flow.inputBytes += double(text.size() + 3);  // the start, the letter and the zero
        socket->flow.outputCost += double(cost);
        policy_.frameHandled(socket->flow, double(cost));
        ++turn.frames;
        turn.output += cost;
        turn.open = !socket->isEnding() && turn.frames < limits::TurnFrames && turn.output < limits::TurnOutputBytes
            && socket->budget().available(now) && !sendersWait();
        return turn.open;
    });
}

void TeamRelay::afterTurn(PlayerConnection *socket, const Turn &turn)
{
    if (socket->isEnding())
        return;
    FlowRecord &flow = socket->flow;
    if (turn.open) {
        if (turn.drained)
            policy_.caughtUp(flow, nowMs());
        // Otherwise the turn ran out with the rest still in the system: the socket is ready
        // again in the next pass.
        return;
    }
    const std::int64_t now = nowMs();
    const std::int64_t wait = socket->budget().msUntilAvailable(now);
    const std::size_t pending = wait > 0 ? socket->pendingInput() : 0;
    if (wait > 0 && pending == 0) {
        // Its last frame cost more than the budget had, but nothing more waits: not slowed.
        policy_.caughtUp(flow, now);
        pauseReading(socket, now + wait);
    } else if (wait > 0) {
        if (policy_.slowed(flow, now)) {
            RelayEvent event;
            event.kind = RelayEvent::Kind::Slowed;
            event.serial = socket->serial();
            event.address = socket->peerAddress();
            event.port = socket->peerPort();
            const int position = FindClient(socket);
            if (position >= 0)
                event.name = Clients.Clients[std::size_t(position)].Name;
            emitEvent(std::move(event));
        }
        if (policy_.flooded(flow, pending, socket->budget().ratePerSecond(), now)) {
            endConnection(socket, PlayerConnection::EndReason::Flooded);
            return;
        }
        pauseReading(socket, now + wait);
    } else if (sendersWait()) {
        pauseReading(socket, 0);
    } else if (!socket->input.empty()) {
        flow.turnQueued = true;
        scheduleTick(0);
    }
}

void TeamRelay::pauseReading(PlayerConnection *socket, std::int64_t resumeAtMs)
{
    socket->flow.resumeAtMs = resumeAtMs;
    if (!socket->flow.paused) {
        socket->flow.paused = true;
        readiness_->setReading(socket->descriptor(), false);
    }
    scheduleTick(limits::BusyTickMs);
}

// Brings the record and the relay's sums up to date after the connection's queue went from
// unsentBefore to what it holds now (or after time passed).
void TeamRelay::restate(PlayerConnection *socket, std::size_t unsentBefore)
{
    FlowRecord &flow = socket->flow;
    const std::size_t unsent = socket->unsentBytes();
    const std::int64_t now = nowMs();
    totalUnsent_ = totalUnsent_ - unsentBefore + unsent;
    if (unsentBefore == 0 && unsent > 0)
        policy_.outputBegins(flow, now);
    flow.behind = policy_.isBehind(unsent);
    const bool holding = policy_.holds(flow, unsent, now);
    if (holding != flow.holding) {
        flow.holding = holding;
        holders_ += holding ? 1 : -1;
    }
}

void TeamRelay::scheduleTick(int delayMs)
{
    if (!tick_->isActive() || tick_->remainingTime() > delayMs)
        tick_->start(delayMs);
}

// The one housekeeping timer: looks at how far each reader with waiting output has got and ends
// those that stopped, lets paused players be read again once they may, and runs the turns that
// input left over for.
void TeamRelay::tick()
{
    Pass pass(*this);
    const std::int64_t now = nowMs();
    const bool look = now - lastCheckMs_ >= limits::IdleTickMs;
    if (look)
        lastCheckMs_ = now;
    // Clients does not change size before the pass ends: ended connections leave it then.
    for (const auto &client : Clients.Clients) {
        PlayerConnection *socket = client.Socket;
        if (socket->isEnding())
            continue;
        const std::size_t unsent = socket->unsentBytes();
        if (look && unsent > 0) {
            policy_.acknowledged(socket->flow, socket->acknowledgedBytes(), now);
            socket->flow.windowOpen = socket->peerWindowOpen();
            if (policy_.check(socket->flow, unsent, now, socket->flow.windowOpen) != FlowVerdict::Keep) {
                endConnection(socket, PlayerConnection::EndReason::StoppedReading);
                continue;
            }
        }
        restate(socket, unsent);
    }
    // Paused players that may be read again; busy while any stays paused.
    bool busy = false;
    const bool wait = sendersWait();
    for (const auto &client : Clients.Clients) {
        PlayerConnection *socket = client.Socket;
        FlowRecord &flow = socket->flow;
        if (socket->isEnding() || !flow.paused)
            continue;
        if (wait || (flow.resumeAtMs != 0 && flow.resumeAtMs > now)) {
            busy = true;
            continue;
        }
        flow.paused = false;
        readiness_->setReading(socket->descriptor(), true);
        if (!socket->input.empty())
            flow.turnQueued = true;
    }
    // Turns from where the last tick stopped, until this tick has done a pass's share: first the
    // light players' (FlowPolicy::light) with at most half of it, then everybody's in turn. A
    // turn may pause its player again.
    const std::size_t start = appendedBytes_;
    const std::size_t count = Clients.Clients.size();
    const std::size_t first = count > 0 ? tickCursor_ % count : 0;
    for (std::size_t n = 0; n < count && appendedBytes_ - start < limits::PassOutputBytes / 2; ++n) {
        PlayerConnection *socket = Clients.Clients[(first + n) % count].Socket;
        if (socket->isEnding() || !socket->flow.turnQueued || !policy_.light(socket->flow))
            continue;
        socket->flow.turnQueued = false;
        takeTurn(socket);
        busy |= socket->flow.paused;
    }
    bool turnsLeft = false;
    bool stopped = false;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = (first + n) % count;
        PlayerConnection *socket = Clients.Clients[at].Socket;
        FlowRecord &flow = socket->flow;
        if (socket->isEnding() || !flow.turnQueued)
            continue;
        if (appendedBytes_ - start >= limits::PassOutputBytes) {
            if (!stopped)
                tickCursor_ = at;
            stopped = true;
            turnsLeft = true;
            continue;
        }
        flow.turnQueued = false;
        takeTurn(socket);
        turnsLeft |= flow.turnQueued;
        busy |= flow.paused;
    }
    if (!stopped)
        tickCursor_ = first + 1;
    tick_->start(turnsLeft ? 0 : busy ? limits::BusyTickMs : limits::IdleTickMs);
}

// Takes a connection that is being released out of the relay's sums.
void TeamRelay::forget(PlayerConnection *socket)
{
    totalUnsent_ -= socket->unsentBytes();
    if (socket->flow.holding) {
        socket->flow.holding = false;
        --holders_;
    }
}

}  // namespace quellmark
