// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlServer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "ControlConnection.h"
#include "ControlPeer.h"
#include "ControlProtocol.h"
#include "ControlledServer.h"
#include "EventLog.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// Accepts one wake-up's worth at most, so that a crowd at the door cannot hold the loop.
constexpr int AcceptsPerWakeUp = 64;
// After running out of descriptors, accepting waits this long rather than spinning.
constexpr int AcceptPauseMs = 1000;

}  // namespace

ControlServer::ControlServer(ControlledServer &server, QObject *parent)
    : QObject(parent)
    , server_(server)
    , commands_(server, [this](const QString &text) { logLine(text); })
    , flushTimer_(new QTimer(this))
{
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(0);
    connect(flushTimer_, &QTimer::timeout, this, &ControlServer::flushAll);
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
    delete acceptNotifier_;
    file_.close();
}

bool ControlServer::open(const ServerOptions &options, bool headless)
{
    const ControlPlace place = controlPlace(options, headless, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (place.path.isEmpty() || listen(place))
        return true;
    if (place.required)
        return false;
    logLine(startError() + QStringLiteral("; running without a control socket"));
    return true;
}

bool ControlServer::listen(const ControlPlace &place)
{
    if (!file_.open(place))
        return false;
    acceptNotifier_ = new QSocketNotifier(file_.descriptor(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &ControlServer::acceptWaiting);
    logLine(QStringLiteral("control socket listening at %1 (mode %2, group %3)")
                .arg(file_.path(), QString::number(file_.mode(), 8).rightJustified(4, QLatin1Char('0')),
                     file_.groupName()));
    return true;
}

void ControlServer::acceptWaiting()
{
    for (int i = 0; i < AcceptsPerWakeUp; ++i) {
        const int descriptor = ::accept4(file_.descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting client stays queued; taking it again at once would only fail again.
                acceptNotifier_->setEnabled(false);
                QTimer::singleShot(AcceptPauseMs, this, [this] {
                    if (acceptNotifier_)
                        acceptNotifier_->setEnabled(true);
                });
            }
            return;
        }
        const ControlPeer peer = peerOfConnection(descriptor, file_.group());
        if (!mayOperate(peer, ::geteuid())) {
            logLine(QStringLiteral("control socket: refused %1: not root, the server's user, or a member of group %2")
                        .arg(peer.describe(), file_.groupName()));
            refuse(descriptor,
                   "ERROR permission denied: only root, the server's user and members of group "
                       + utf8(file_.groupName()) + " may operate the server\n");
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
            refuse(descriptor,
                   "ERROR too many control clients (" + std::to_string(MaxClients)
                       + " are connected); try again later\n");
            continue;
        }
        auto connection = std::make_unique<ControlConnection>(descriptor, peer);
        ControlConnection *raw = connection.get();
        connection->readNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connection->writeNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
        connection->writeNotifier->setEnabled(false);
        connect(raw->readNotifier.get(), &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
        connect(raw->writeNotifier.get(), &QSocketNotifier::activated, this, [this, raw] {
            raw->writeNotifier->setEnabled(false);
            scheduleFlush();
        });
        connections_.push_back(std::move(connection));
    }
}

void ControlServer::refuse(int descriptor, const std::string &reply)
{
    // A fresh socket's buffer takes a line at once. What the client sent already is read and
    // dropped first: closing over unread bytes would reset the connection before it reads why.
    [[maybe_unused]] const ssize_t sent = ::send(descriptor, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(descriptor, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) { }
    ::close(descriptor);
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
        connection->readNotifier->setEnabled(false);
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
        connection->readNotifier->setEnabled(false);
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
        connection->writeNotifier->setEnabled(!written);
        connection->readNotifier->setEnabled(!connection->inputEnded && !connection->closeWhenWritten
                                             && (connection->following || connection->unsentBytes() < PauseBytes));
        ++i;
    }
}

void ControlServer::logLine(const QString &text)
{
    server_.log(LogLevel::Info, text);
}

}  // namespace quellmark
