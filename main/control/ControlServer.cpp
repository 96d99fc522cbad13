// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlServer.h"

#include <QTimer>

#include "ControlConnection.h"
#include "ControlListener.h"
#include "ControlProtocol.h"
#include "ControlledServer.h"
#include "EventLog.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// Accepts one wake-up's worth at most, so that a crowd at the door cannot hold the loop.
constexpr int AcceptsPerWakeUp = 64;

}  // namespace

ControlServer::ControlServer(ControlledServer &server, QObject *parent)
    : QObject(parent)
    , server_(server)
    , commands_(server, [this](const QString &text) { logLine(text); })
    , listener_(ControlListener::create())
    , flushTimer_(new QTimer(this))
{
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(0);
    connect(flushTimer_, &QTimer::timeout, this, &ControlServer::flushAll);
    connect(&server.eventLog(), &EventLog::entryAdded, this, &ControlServer::follow);
    connect(listener_.get(), &ControlListener::pending, this, &ControlServer::acceptWaiting);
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
    listener_->close();
}

bool ControlServer::open(const ServerOptions &options, bool headless)
{
    const ControlPlace place = listener_->placeFor(options, headless);
    if (place.path.isEmpty() || listen(place))
        return true;
    if (place.required) {
        configurationError_ = !listener_->configurationProblem(place).isEmpty();
        return false;
    }
    logLine(startError() + QStringLiteral("; running without a control socket"));
    return true;
}

bool ControlServer::listen(const ControlPlace &place)
{
    if (!listener_->open(place))
        return false;
    logLine(QStringLiteral("control socket listening at %1 (%2)").arg(listener_->path(), listener_->access()));
    return true;
}

ControlPlace ControlServer::placeFor(const ServerOptions &options, bool headless) const
{
    return listener_->placeFor(options, headless);
}

QString ControlServer::startError() const
{
    return listener_->error();
}

bool ControlServer::isListening() const
{
    return listener_->isOpen();
}

QString ControlServer::path() const
{
    return listener_->path();
}

void ControlServer::acceptWaiting()
{
    for (int i = 0; i < AcceptsPerWakeUp; ++i) {
        ControlListener::Client client = listener_->accept();
        if (!client.channel) {
            // The system could not go on listening (out of resources): said once.
            if (!listener_->isOpen())
                logLine(listener_->error() + QStringLiteral("; no more control clients until the server starts again"));
            return;
        }
        const ControlPeer &peer = client.peer;
        if (!peer.mayOperate) {
            logLine(QStringLiteral("control socket: refused %1: %2").arg(peer.describe(), listener_->refusalReason()));
            client.channel->refuse(listener_->refusalReply());
            continue;
        }
        if (connections_.size() >= MaxClients) {
            ++crowdedSinceLog_;
            if (!lastCrowdedLog_.isValid() || lastCrowdedLog_.hasExpired(10000)) {
                logLine(QStringLiteral("control socket: refused %1 client(s): %2 are connected already")
                            .arg(crowdedSinceLog_)
                            .arg(MaxClients));
                lastCrowdedLog_.start();
                crowdedSinceLog_ = 0;
            }
            client.channel->refuse("ERROR too many control clients (" + std::to_string(MaxClients)
                                   + " are connected); try again later\n");
            continue;
        }
        auto connection = std::make_unique<ControlConnection>(std::move(client.channel), peer);
        ControlConnection *raw = connection.get();
        ControlChannel &channel = raw->channel();
        channel.watchWriting(false);
        channel.watchReading(true);
        connect(&channel, &ControlChannel::readable, this, [this, raw] { readFrom(raw); });
        connect(&channel, &ControlChannel::writable, this, [this, raw] {
            raw->channel().watchWriting(false);
            scheduleFlush();
        });
        connections_.push_back(std::move(connection));
    }
}

void ControlServer::readFrom(ControlConnection *connection)
{
    if (connection->closing)
        return;
    switch (connection->readSome(ReadBytes)) {
    case ControlConnection::ReadResult::Data:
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
        if (connection->following) {
            connection->closing = true;
            scheduleFlush();
            return;
        }
        break;
    case ControlConnection::ReadResult::Failed:
        connection->closing = true;
        connection->channel().watchReading(false);
        scheduleFlush();
        return;
    }
    handleRequests(connection);
    scheduleFlush();
}

void ControlServer::handleRequests(ControlConnection *connection)
{
    std::string &input = connection->input;
    while (!connection->closing && !connection->following && !connection->closeWhenWritten
           && connection->unsentBytes() < PauseBytes) {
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
            return;
        }
        // A last line without its line feed counts once the client has sent everything.
        if (!whole && !(connection->inputEnded && !input.empty()))
            return;
        std::string_view line(input.data(), end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        commands_.controlClients = int(connections_.size());
        const ControlReply reply = commands_.run(line, connection->peer());
        input.erase(0, whole ? end + 1 : end);
        connection->append(reply.wire());
        if (reply.follow) {
            connection->following = true;
            input.clear();
        }
    }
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
        if (connection->unsentBytes() > FollowBoundBytes) {
            connection->discardOutput();
            connection->dropReason =
                QStringLiteral("fell %1 KiB behind following the event log").arg(FollowBoundBytes / 1024);
            connection->closing = true;
        }
    }
    if (!wire.empty())
        scheduleFlush();
}

void ControlServer::scheduleFlush()
{
    if (!flushTimer_->isActive())
        flushTimer_->start();
}

// Writes every client's replies once, then takes out the clients that are done. Runs when the
// loop is free, never inside a notifier's signal, so that a connection can go with its notifiers.
void ControlServer::flushAll()
{
    for (std::size_t i = 0; i < connections_.size();) {
        ControlConnection *connection = connections_[i].get();
        if (!connection->closing) {
            // Requests held back while replies waited go on once they are written.
            handleRequests(connection);
            if (!connection->flush())
                connection->closing = true;
        }
        const bool written = connection->unsentBytes() == 0;
        if (written && !connection->following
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
        connection->channel().watchReading(!connection->inputEnded && !connection->closeWhenWritten
                                           && (connection->following || connection->unsentBytes() < PauseBytes));
        ++i;
    }
}

void ControlServer::logLine(const QString &text)
{
    server_.log(LogLevel::Info, text);
}

}  // namespace quellmark
