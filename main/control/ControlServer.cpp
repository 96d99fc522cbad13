// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlServer.h"

#include <QTimer>

#include <algorithm>

#include "ControlChannel.h"
#include "ControlConnection.h"
#include "ControlDoor.h"
#include "ControlListener.h"
#include "ControlPeer.h"
#include "ControlProtocol.h"
#include "ControlledServer.h"
#include "EventLog.h"
#include "ReplyRows.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// Rows of a long reply made in one step of a client: the clients take their steps in turn.
constexpr int RowsPerStep = 16;

// How often idle clients are looked for: a quarter of the idle time, between 10 ms and 1 s.
int idleCheckMs(const ControlLimits &limits)
{
    return int(std::clamp<std::int64_t>(limits.idleMs / 4, 10, 1000));
}

}  // namespace

ControlServer::ControlServer(ControlledServer &server, QObject *parent)
    : QObject(parent)
    , server_(server)
    , commands_(server, [this](const QString &text) { logLine(text); })
    , listener_(ControlListener::create())
    , door_(new ControlDoor(
          *listener_, connections_,
          [this](std::unique_ptr<ControlChannel> channel, const ControlPeer &peer) { admit(std::move(channel), peer); },
          [this](const QString &text) { logLine(text); }, [this] { return nowMs(); }, this))
    , turnTimer_(new QTimer(this))
    , idleTimer_(new QTimer(this))
{
    clock_.start();
    turnTimer_->setSingleShot(true);
    turnTimer_->setInterval(0);
    connect(turnTimer_, &QTimer::timeout, this, &ControlServer::serveTurn);
    idleTimer_->setInterval(idleCheckMs(policy_.limits()));
    connect(idleTimer_, &QTimer::timeout, this, &ControlServer::endIdle);
    connect(&server.eventLog(), &EventLog::entryAdded, this, &ControlServer::follow);
}

ControlServer::~ControlServer()
{
    for (const auto &connection : connections_) {
        if (connection->following && !connection->closing) {
            connection->append("OK the server is ending\n");
            connection->flush();
        }
    }
    connections_.clear();
    delete door_;
    listener_->close();
}

void ControlServer::setLimits(const ControlLimits &limits)
{
    policy_ = ControlPolicy(limits);
    door_->setPolicy(policy_);
    idleTimer_->setInterval(idleCheckMs(limits));
}

bool ControlServer::open(const ServerOptions &options, bool headless)
{
    const ControlPlace place = listener_->placeFor(options, headless);
    if (place.path.isEmpty() || listen(place))
        return true;
    if (place.required) {
        configurationError_ = listener_->failedByConfiguration();
        return false;
    }
    logLine(startError() + QStringLiteral("; running without a control socket"));
    return true;
}

bool ControlServer::listen(const ControlPlace &place)
{
    if (!listener_->open(place))
        return false;
    idleTimer_->start();
    logLine(QStringLiteral("control socket listening at %1 (%2)").arg(listener_->path(), listener_->access()));
    return true;
}

void ControlServer::admit(std::unique_ptr<ControlChannel> channel, const ControlPeer &peer)
{
    auto connection = std::make_unique<ControlConnection>(std::move(channel), peer);
    ControlConnection *raw = connection.get();
    raw->lastActivityMs = nowMs();
    ControlChannel &rawChannel = raw->channel();
    rawChannel.watchWriting(false);
    rawChannel.watchReading(true);
    connect(&rawChannel, &ControlChannel::readable, this, [this, raw] { readFrom(raw); });
    connect(&rawChannel, &ControlChannel::writable, this, [this, raw] {
        raw->channel().watchWriting(false);
        scheduleTurn();
    });
    connections_.push_back(std::move(connection));
}

void ControlServer::readFrom(ControlConnection *connection)
{
    if (connection->closing)
        return;
    switch (connection->readSome(ReadBytes)) {
    case ControlConnection::ReadResult::Data:
        connection->lastActivityMs = nowMs();
        // A follower takes no requests; what it sends is read only to notice when it goes.
        if (connection->following)
            connection->input.clear();
        break;
    case ControlConnection::ReadResult::Nothing:
        return;
    case ControlConnection::ReadResult::Ended:
        connection->inputEnded = true;
        connection->channel().watchReading(false);
        // A follower that closes its side has gone (or is done): nothing tells otherwise until
        // the next event line, which may be hours away.
        if (connection->following)
            connection->closing = true;
        break;
    case ControlConnection::ReadResult::Failed:
        connection->closing = true;
        connection->channel().watchReading(false);
        break;
    }
    scheduleTurn();
}

// One turn across every client: each in turn takes a step (a request begun, or some rows of its
// reply made) until the turn's share is spent or nobody has anything left that may go on; then
// every client's replies are written once. Another turn comes when the loop comes round again.
void ControlServer::serveTurn()
{
    ControlTurn turn;
    TurnPlayers players(server_);
    std::size_t held = heldBytes();
    const std::size_t count = connections_.size();
    for (bool progress = true; progress && policy_.turnHasRoom(turn);) {
        progress = false;
        for (std::size_t n = 0; n < count && policy_.turnHasRoom(turn); ++n)
            progress |= step(connections_[(cursor_ + n) % count].get(), turn, players, held);
    }
    ++cursor_;
    flushAll();
}

bool ControlServer::step(ControlConnection *connection, ControlTurn &turn, TurnPlayers &players, std::size_t &held)
{
    if (connection->closing || connection->closeWhenWritten)
        return false;
    if (!policy_.mayProduce(connection->unsentBytes(), held))
        return false;
    const bool took =
        connection->reply ? makeRows(connection, turn, players, held) : beginRequest(connection, turn, held);
    // While all replies together are at their bound, a client that reads gets what it was made
    // at once, so that it goes on within the turn instead of a step each turn.
    if (took && !policy_.mayProduce(1, held)) {
        const std::size_t before = connection->unsentBytes();
        if (!connection->flush())
            connection->closing = true;
        held -= before - std::min(before, connection->unsentBytes());
    }
    return took;
}

bool ControlServer::makeRows(ControlConnection *connection, ControlTurn &turn, TurnPlayers &players, std::size_t &held)
{
    ControlReply &reply = *connection->reply;
    std::string line;
    for (int i = 0; i < RowsPerStep && policy_.turnHasRoom(turn); ++i) {
        if (!reply.rows->next(line, players)) {
            // The rows are done: the status line, or, for a follower, the log as it grows.
            if (!reply.rows->message().empty())
                reply.message = reply.rows->message();
            if (reply.follow) {
                connection->following = true;
                connection->input.clear();
            } else {
                const std::string status = reply.statusLine();
                connection->append(status);
                held += status.size();
                turn.bytes += status.size();
            }
            connection->reply.reset();
            return true;
        }
        const std::string wire = std::string(control::DataPrefix) + line + '\n';
        connection->append(wire);
        held += wire.size();
        turn.bytes += wire.size();
        ++turn.rows;
    }
    return true;
}

// Takes the client's next request line, if a whole one is there, and answers it; true when it
// took one.
bool ControlServer::beginRequest(ControlConnection *connection, ControlTurn &turn, std::size_t &held)
{
    if (!connection->requestReady())
        return false;
    std::string &input = connection->input;
    std::size_t end = input.find('\n');
    const bool whole = end != std::string::npos;
    if (!whole)
        end = input.size();
    if (end > control::MaxRequestLine) {
        // What follows cannot be told apart from the rest of this line: the connection ends.
        logLine(QStringLiteral("control socket (%1): request line longer than %2 bytes; connection closed")
                    .arg(connection->peer().describe())
                    .arg(control::MaxRequestLine));
        connection->append("ERROR request line longer than " + std::to_string(control::MaxRequestLine)
                           + " bytes; closing the connection\n");
        connection->closeWhenWritten = true;
        input.clear();
        input.shrink_to_fit();
        return true;
    }
    std::string_view line(input.data(), end);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    commands_.controlClients = int(connections_.size());
    ControlReply reply = commands_.run(line, connection->peer());
    input.erase(0, whole ? end + 1 : end);
    const std::string wire = reply.wire();
    connection->append(wire);
    held += wire.size();
    turn.bytes += wire.size();
    ++turn.rows;
    if (reply.rows) {
        connection->reply = std::make_unique<ControlReply>(std::move(reply));
    } else if (reply.follow) {
        connection->following = true;
        input.clear();
    }
    return true;
}

// Whether the client has something that a turn may go on with now.
bool ControlServer::hasWork(const ControlConnection *connection, std::size_t held) const
{
    if (connection->closing || connection->closeWhenWritten || !policy_.mayProduce(connection->unsentBytes(), held))
        return false;
    return connection->reply || connection->requestReady();
}

void ControlServer::follow(const LogEntry &entry)
{
    std::string wire;
    for (const auto &connection : connections_) {
        if (!connection->following || connection->closing)
            continue;
        if (wire.empty())
            wire = std::string(control::DataPrefix) + utf8(quellmark::logLine(entry)) + '\n';
        connection->append(wire);
        if (policy_.followerFallsBehind(connection->unsentBytes())) {
            connection->discardOutput();
            connection->dropReason = QStringLiteral("fell %1 KiB behind following the event log")
                                         .arg(policy_.limits().followBoundBytes / 1024);
            connection->closing = true;
        }
    }
    if (wire.empty())
        return;
    // All replies together stay within their bound: the followers furthest behind go first.
    for (std::size_t held = heldBytes(); policy_.holdsTooMuch(held); held = heldBytes()) {
        ControlConnection *furthest = nullptr;
        for (const auto &connection : connections_)
            if (connection->following && !connection->closing
                && (!furthest || connection->unsentBytes() > furthest->unsentBytes()))
                furthest = connection.get();
        if (!furthest)
            break;
        furthest->discardOutput();
        furthest->dropReason = QStringLiteral("fell furthest behind following the event log while the control socket "
                                              "held %1 KiB of replies")
                                   .arg(policy_.limits().heldBytes / 1024);
        furthest->closing = true;
    }
    scheduleTurn();
}

// Ends the clients that sent nothing and took nothing for the idle time, while nothing of theirs
// waits on the server.
void ControlServer::endIdle()
{
    const std::int64_t now = nowMs();
    const std::size_t held = heldBytes();
    bool ended = false;
    for (const auto &connection : connections_) {
        if (connection->closing || hasWork(connection.get(), held)
            || !policy_.idle(connection->lastActivityMs, now, connection->following))
            continue;
        const std::int64_t idleMs = policy_.limits().idleMs;
        const QString span =
            idleMs % 1000 == 0 ? QStringLiteral("%1 s").arg(idleMs / 1000) : QStringLiteral("%1 ms").arg(idleMs);
        connection->dropReason = QStringLiteral("idle for ") + span;
        connection->append("ERROR idle for " + utf8(span) + "; closing the connection\n");
        connection->flush();
        connection->closing = true;
        ended = true;
    }
    if (ended)
        scheduleTurn();
}

void ControlServer::scheduleTurn()
{
    if (!turnTimer_->isActive())
        turnTimer_->start();
}

// Writes every client's replies once, then takes out the clients that are done. Runs when the
// loop is free, never inside a notifier's signal, so that a connection can go with its notifiers.
void ControlServer::flushAll()
{
    const std::int64_t now = nowMs();
    for (std::size_t i = 0; i < connections_.size();) {
        ControlConnection *connection = connections_[i].get();
        if (!connection->closing) {
            const std::uint64_t before = connection->writtenSoFar();
            if (!connection->flush())
                connection->closing = true;
            if (connection->writtenSoFar() > before)
                connection->lastActivityMs = now;
        }
        const bool written = connection->unsentBytes() == 0;
        if (written && !connection->following && !connection->reply
            && (connection->closeWhenWritten || (connection->inputEnded && connection->input.empty())))
            connection->closing = true;
        if (connection->closing) {
            std::unique_ptr<ControlConnection> gone = std::move(connections_[i]);
            connections_.erase(connections_.begin() + std::ptrdiff_t(i));
            if (!gone->dropReason.isEmpty())
                logLine(
                    QStringLiteral("control socket (%1): dropped: %2").arg(gone->peer().describe(), gone->dropReason));
            continue;
        }
        connection->channel().watchWriting(!written);
        // Requests waiting to be handled are not read further than a request line's length.
        connection->channel().watchReading(!connection->inputEnded && !connection->closeWhenWritten
                                           && (connection->following
                                               || (connection->unsentBytes() < policy_.limits().pauseBytes
                                                   && connection->input.size() <= control::MaxRequestLine)));
        ++i;
    }
    const std::size_t held = heldBytes();
    if (std::any_of(connections_.begin(), connections_.end(),
                    [&](const auto &connection) { return hasWork(connection.get(), held); }))
        scheduleTurn();
}

std::size_t ControlServer::heldBytes() const
{
    std::size_t held = 0;
    for (const auto &connection : connections_)
        held += connection->unsentBytes();
    return held;
}

void ControlServer::logLine(const QString &text)
{
    server_.log(LogLevel::Info, text);
}

}  // namespace quellmark
