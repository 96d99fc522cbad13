// SPDX-License-Identifier: GPL-3.0-or-later
#include "TeamRelay.h"

#include <QTimer>

#include "RelayLimits.h"
#include "RelayPass.h"
#include "SystemSocket.h"

namespace quellmark {

namespace {
// While the process has no descriptor left, accepting pauses this long instead of spinning on
// a backlog it cannot take; the players wait in the backlog meanwhile, and the descriptors of
// the reserve serve the rest of the program.
constexpr int AcceptRetryMs = 250;
}  // namespace

TeamRelay::TeamRelay(QObject *parent, Readiness::Kind readiness)
    : QObject(parent)
    , readiness_(Readiness::create(readiness,
                                   [this](const Readiness::Event *events, int count) { handlePass(events, count); }))
    , acceptRetry_(new QTimer(this))
    , tick_(new QTimer(this))
{
    clock_.start();
    tick_->setSingleShot(true);
    connect(tick_, &QTimer::timeout, this, &TeamRelay::tick);
    acceptRetry_->setSingleShot(true);
    acceptRetry_->setInterval(AcceptRetryMs);
    connect(acceptRetry_, &QTimer::timeout, this, [this] {
        if (listening_ < 0)
            return;
        if (reserve_.take())
            readiness_->setReading(listening_, true);
        else
            acceptRetry_->start();
    });
    RefreshPlayerList();
    listChanged_ = false;
}

TeamRelay::~TeamRelay()
{
    // No disconnect handling and nothing sent: the connections just close.
    acceptRetry_->stop();
    for (const auto &client : Clients.Clients) {
        readiness_->remove(client.Socket->descriptor());
        delete client.Socket;
    }
    Clients.Clients.clear();
    if (listening_ >= 0) {
        readiness_->remove(listening_);
        closeDescriptor(listening_);
    }
    readiness_.reset();
}

bool TeamRelay::listen(quint16 port, const std::string &address)
{
    const ListenResult listening = openListeningSocket(port, address);
    if (listening.descriptor < 0) {
        startError_ = listening.error;
        return false;
    }
    listening_ = listening.descriptor;
    readiness_->add(listening_, &listening_);
    scheduleTick(limits::IdleTickMs);
    RelayEvent event;
    event.kind = RelayEvent::Kind::Listening;
    event.port = serverPort();
    emitEvent(std::move(event));
    return true;
}

quint16 TeamRelay::serverPort() const
{
    return listening_ >= 0 ? localPortOf(listening_) : 0;
}

void TeamRelay::handlePass(const Readiness::Event *events, int count)
{
    Pass pass(*this);
    const std::size_t start = appendedBytes_;
    for (int i = 0; i < count; ++i) {
        const Readiness::Event &ready = events[i];
        if (ready.token == &listening_) {
            acceptWaiting();
            continue;
        }
        auto *socket = static_cast<PlayerConnection *>(ready.token);
        if (socket->isEnding())
            continue;
        if (ready.writable)
            flushNow(socket);
        if (!ready.readable)
            continue;
        if (appendedBytes_ - start < limits::PassOutputBytes) {
            SSockClientRead(socket);
        } else if (!socket->flow.paused) {
            // This pass has done its share: the turn comes at the next tick.
            socket->flow.turnQueued = true;
            scheduleTick(0);
        }
    }
}

void TeamRelay::acceptWaiting()
{
    // Takes the connections waiting now, up to a bounded number: a team joining at once is
    // greeted in few passes, and a thousand joining never hold the loop for long.
    for (int taken = 0; listening_ >= 0 && taken < limits::PassAccepts; ++taken) {
        const AcceptResult accepted = acceptConnection(listening_);
        if (accepted.descriptor < 0) {
            if (accepted.outOfResources) {
                reserve_.giveUp();
                readiness_->setReading(listening_, false);
                acceptRetry_->start();
            }
            return;
        }
        const InputBudget budget(inputLimit_ ? limits::InputBytesPerSecond : 0.0, limits::InputBurstBytes, nowMs(),
                                 limits::InputFirstBurstBytes);
        auto *socket = new PlayerConnection(accepted.descriptor, nextSerial_++, budget);
        readiness_->add(socket->descriptor(), socket);
        SSockAccept(socket);
    }
}

void TeamRelay::endPass()
{
    // Ending a connection sends the others a new list, and writing may end further connections:
    // go on until nothing is left to end.
    for (;;) {
        ++passDepth_;
        while (!ending_.empty()) {
            std::vector<PlayerConnection *> batch;
            batch.swap(ending_);
            for (PlayerConnection *socket : batch)
                SSockClientDisconnect(socket);
        }
        --passDepth_;
        flushAll();
        if (ending_.empty())
            break;
    }
    released_.clear();
    passNowMs_ = -1;
    if (listChanged_) {
        listChanged_ = false;
        emit playersChanged();
    }
}

void TeamRelay::flushNow(PlayerConnection *socket)
{
    if (socket->isEnding())
        return;
    const std::size_t before = socket->unsentBytes();
    if (!socket->flush()) {
        endConnection(socket, socket->endReason(), socket->error());
        return;
    }
    // How far the peer has got (what tells a slow reader from one that stopped) is looked at by
    // the tick, a few times a second, rather than with a call to the system on every write.
    restate(socket, before);
    watchWrites(socket, socket->unsentBytes() > 0);
}

void TeamRelay::flushAll()
{
    std::vector<PlayerConnection *> batch;
    batch.swap(dirty_);
    for (PlayerConnection *socket : batch) {
        socket->awaitingFlush = false;
        flushNow(socket);
    }
}

void TeamRelay::watchWrites(PlayerConnection *socket, bool on)
{
    if (socket->watchingWrites == on)
        return;
    socket->watchingWrites = on;
    readiness_->setWriting(socket->descriptor(), on);
}

void TeamRelay::endConnection(PlayerConnection *socket, PlayerConnection::EndReason reason, int error)
{
    // Never inside a delivery or a read: the record leaves Clients when the pass ends.
    socket->markEnding(reason, error);
    if (socket->endQueued)
        return;
    socket->endQueued = true;
    ++endsQueued_;
    ending_.push_back(socket);
}

void TeamRelay::release(PlayerConnection *socket)
{
    forget(socket);
    readiness_->remove(socket->descriptor());
    socket->close();
    // Events of this pass may still name it: it is freed when the pass ends.
    released_.emplace_back(socket);
}

void TeamRelay::reportEnd(PlayerConnection *socket)
{
    using Reason = PlayerConnection::EndReason;
    RelayEvent event;
    event.kind = RelayEvent::Kind::Left;
    event.serial = socket->serial();
    event.address = socket->peerAddress();
    event.port = socket->peerPort();
    event.reason = socket->endReason();
    if (socket->endReason() == Reason::Reset)
        event.message = asyncSocketErrorText(socket->error());
    else if (socket->endReason() == Reason::Failed)
        event.message = socketErrorText(socket->error(), socket->failedCall());
    const int position = FindClient(socket);
    if (position >= 0)
        event.name = Clients.Clients[std::size_t(position)].Name;
    emitEvent(event);
    if (!event.message.isEmpty())
        emit errorOccurred(event.message, event);
}

void TeamRelay::emitEvent(RelayEvent event)
{
    emit relayEvent(event);
}

void TeamRelay::reportError(const QString &message)
{
    RelayEvent event;
    event.kind = RelayEvent::Kind::Error;
    event.message = message;
    emitEvent(event);
    emit errorOccurred(message, event);
}

}  // namespace quellmark
