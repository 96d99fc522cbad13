// Fairness between players: each connection's input is handled in bounded turns, a player over
// its input budget is not read until the budget refills, and while a reading player falls
// behind, senders wait for it rather than it being dropped. Readers that stopped are ended.
#include "TeamRelay.h"

#include <QTimer>

#include <algorithm>


#include "RelayLimits.h"
#include "PlatformMemory.h"
#include "RelayPass.h"

namespace quellmark {

struct TeamRelay::Turn
{
    int frames = 0;
    std::size_t output = 0;
    bool open = true;  // the connection may go on with its next frame
};

namespace {
void removeFrom(std::vector<PlayerConnection *> &list, PlayerConnection *socket)
{
    list.erase(std::remove(list.begin(), list.end(), socket), list.end());
}
}  // namespace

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
        if (received == 0)
            break;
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
        socket->budget().spend(double(cost), nowMs());
        ++turn.frames;
        turn.output += cost;
        turn.open = !socket->isEnding() && turn.frames < limits::TurnFrames
            && turn.output < limits::TurnOutputBytes && socket->budget().available(nowMs()) && !readersBehind();
        return turn.open;
    });
}

void TeamRelay::afterTurn(PlayerConnection *socket, const Turn &turn)
{
    if (socket->isEnding() || turn.open)
        return;
    const std::int64_t wait = socket->budget().msUntilAvailable(nowMs());
    if (wait > 0)
        pauseReading(socket, nowMs() + wait);
    else if (readersBehind())
        pauseReading(socket, 0);
    else if (!socket->input.empty())
        queueTurn(socket);
    // Otherwise the turn ran out with the rest still in the system: the socket is ready again
    // in the next pass.
}

void TeamRelay::queueTurn(PlayerConnection *socket)
{
    if (socket->turnQueued)
        return;
    socket->turnQueued = true;
    queuedTurns_.push_back(socket);
    turnTimer_->start();
}

void TeamRelay::runQueuedTurns()
{
    Pass pass(*this);
    std::vector<PlayerConnection *> batch;
    batch.swap(queuedTurns_);
    for (PlayerConnection *socket : batch) {
        socket->turnQueued = false;
        if (!socket->isEnding() && !socket->readingPaused)
            takeTurn(socket);
    }
}

void TeamRelay::pauseReading(PlayerConnection *socket, std::int64_t resumeAtMs)
{
    socket->resumeAtMs = resumeAtMs;
    if (socket->readingPaused)
        return;
    socket->readingPaused = true;
    readiness_->setReading(socket->descriptor(), false);
    paused_.push_back(socket);
    if (!resumeTimer_->isActive())
        resumeTimer_->start();
}

void TeamRelay::resumeReading()
{
    if (paused_.empty()) {
        resumeTimer_->stop();
        return;
    }
    const std::int64_t now = nowMs();
    const bool held = readersBehind();
    std::vector<PlayerConnection *> still;
    for (PlayerConnection *socket : paused_) {
        const bool due = socket->resumeAtMs == 0 ? !held : socket->resumeAtMs <= now && !held;
        if (!due || socket->isEnding()) {
            if (!socket->isEnding())
                still.push_back(socket);
            continue;
        }
        socket->readingPaused = false;
        readiness_->setReading(socket->descriptor(), true);
        if (!socket->input.empty())
            queueTurn(socket);
    }
    paused_.swap(still);
    if (paused_.empty())
        resumeTimer_->stop();
}

bool TeamRelay::readersBehind()
{
    const std::int64_t now = nowMs();
    for (PlayerConnection *socket : behind_)
        if (!socket->isEnding() && now - socket->lastProgressMs <= limits::LagWindowMs)
            return true;
    return false;
}

// Keeps a connection's standing after its output changed: when it last made progress, and
// whether it is behind.
void TeamRelay::noteOutput(PlayerConnection *socket, std::size_t unsentBefore)
{
    const std::size_t unsent = socket->unsentBytes();
    if (unsent < unsentBefore || unsentBefore == 0)
        socket->lastProgressMs = nowMs();
    const bool behind = unsent > limits::SoftMarkBytes;
    if (behind == socket->behind)
        return;
    socket->behind = behind;
    if (behind)
        behind_.push_back(socket);
    else
        removeFrom(behind_, socket);
}

void TeamRelay::sweep()
{
    if (releasedCapacity_ >= limits::TrimAfterBytes) {
        // Output buffers that were let go are handed back to the system rather than kept at
        // their high-water mark; at most once a second, since the allocator walks its heap.
        releasedCapacity_ = 0;
        returnFreedMemory();
    }
    Pass pass(*this);
    const std::int64_t now = nowMs();
    std::size_t total = 0;
    std::vector<PlayerConnection *> waiting;
    for (const auto &client : Clients.Clients) {
        PlayerConnection *socket = client.Socket;
        if (socket->isEnding() || socket->unsentBytes() == 0)
            continue;
        if (now - socket->lastProgressMs > limits::NoProgressMs) {
            endConnection(socket, PlayerConnection::EndReason::StoppedReading);
            continue;
        }
        total += socket->unsentBytes();
        waiting.push_back(socket);
    }
    if (total <= limits::TotalOutputBytes)
        return;
    // Too much waits in all: the players furthest behind go first.
    std::sort(waiting.begin(), waiting.end(),
              [](PlayerConnection *a, PlayerConnection *b) { return a->unsentBytes() > b->unsentBytes(); });
    for (PlayerConnection *socket : waiting) {
        if (total <= limits::TotalOutputBytes)
            break;
        total -= socket->unsentBytes();
        endConnection(socket, PlayerConnection::EndReason::StoppedReading);
    }
}

// Drops a connection that is being released from every list of the flow control.
void TeamRelay::forget(PlayerConnection *socket)
{
    if (socket->turnQueued)
        removeFrom(queuedTurns_, socket);
    if (socket->readingPaused)
        removeFrom(paused_, socket);
    if (socket->behind)
        removeFrom(behind_, socket);
    if (socket->bufferCapacity() >= limits::LargeBufferBytes)
        releasedCapacity_ += socket->bufferCapacity();
}

}  // namespace quellmark
