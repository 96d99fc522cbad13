// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlDoor.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

#include "ControlConnection.h"
#include "ControlPeer.h"
#include "ControlProtocol.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// Accepts one wake-up's worth at most, so that a crowd at the door cannot hold the loop.
constexpr int AcceptsPerWakeUp = 64;
// After running out of descriptors, accepting waits this long rather than spinning.
constexpr int AcceptPauseMs = 1000;

ControlRefusals::Peer peerOf(const ControlPeer &peer)
{
    return peer.known ? ControlRefusals::Peer(peer.uid) : ControlRefusals::Unknown;
}

}  // namespace

ControlDoor::ControlDoor(const std::vector<std::unique_ptr<ControlConnection>> &connections, Admit admit, Log log,
                         Clock clock, QObject *parent)
    : QObject(parent)
    , connections_(connections)
    , admit_(std::move(admit))
    , log_(std::move(log))
    , clock_(std::move(clock))
    , refusals_(policy_.limits().refusalLogMs)
    , countsTimer_(new QTimer(this))
{
    countsTimer_->setSingleShot(true);
    connect(countsTimer_, &QTimer::timeout, this, &ControlDoor::logRefusalCounts);
}

ControlDoor::~ControlDoor()
{
    delete notifier_;
}

void ControlDoor::open(int listening, gid_t group, const QString &groupName)
{
    listening_ = listening;
    group_ = group;
    groupName_ = groupName;
    notifier_ = new QSocketNotifier(listening, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ControlDoor::acceptWaiting);
}

void ControlDoor::setPolicy(const ControlPolicy &policy)
{
    policy_ = policy;
    refusals_ = ControlRefusals(policy.limits().refusalLogMs);
}

void ControlDoor::acceptWaiting()
{
    for (int i = 0; i < AcceptsPerWakeUp; ++i) {
        const int descriptor = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting client stays queued; taking it again at once would only fail again.
                notifier_->setEnabled(false);
                QTimer::singleShot(AcceptPauseMs, this, [this] { notifier_->setEnabled(true); });
            }
            return;
        }
        const ControlPeer peer = peerOfConnection(descriptor, group_);
        if (!mayOperate(peer, ::geteuid())) {
            refuse(descriptor, peer,
                   QStringLiteral("not root, the server's user, or a member of group %1").arg(groupName_),
                   std::string(control::ErrorWord) + ' ' + std::string(control::RefusedPermission)
                       + ": only root, the server's user and members of group " + utf8(groupName_)
                       + " may operate the server\n");
            continue;
        }
        const bool privileged = peer.uid == 0 || peer.uid == ::geteuid();
        if (!policy_.admits(connections_.size(), privileged)) {
            refuse(descriptor, peer,
                   QStringLiteral("all %1 places are taken (%2)").arg(policy_.places(privileged)).arg(placeHolders()),
                   std::string(control::ErrorWord) + ' ' + std::string(control::RefusedNoPlace) + " ("
                       + std::to_string(connections_.size()) + " are connected); try again later\n");
            continue;
        }
        admit_(descriptor, peer);
    }
}

// Refuses a client, for the log with why and for the client with reply.
void ControlDoor::refuse(int descriptor, const ControlPeer &peer, const QString &why, const std::string &reply)
{
    if (refusals_.refused(peerOf(peer), utf8(peer.user()), utf8(why), clock_()))
        log_(QStringLiteral("control socket: refused %1: %2").arg(peer.describe(), why));
    scheduleCounts();
    // A fresh socket's buffer takes a line at once. What the client sent already is read and
    // dropped first: closing over unread bytes would reset the connection before it reads why.
    [[maybe_unused]] const ssize_t sent = ::send(descriptor, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(descriptor, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) { }
    ::close(descriptor);
}

void ControlDoor::logRefusalCounts()
{
    const double seconds = double(policy_.limits().refusalLogMs) / 1000.0;
    for (const ControlRefusals::Count &count : refusals_.due(clock_()))
        log_(QStringLiteral("control socket: refused %1 more connection(s) of %2 in the last %3 s: %4")
                 .arg(count.count)
                 .arg(QString::fromStdString(count.who))
                 .arg(seconds)
                 .arg(QString::fromStdString(count.reason)));
    scheduleCounts();
}

void ControlDoor::scheduleCounts()
{
    if (!countsTimer_->isActive() && refusals_.nextDueMs() >= 0)
        countsTimer_->start(int(std::max<std::int64_t>(0, refusals_.nextDueMs() - clock_())));
}

// Who holds the places: "held by user lead (uid 1001): 60, user root (uid 0): 4", the users with
// the most first.
QString ControlDoor::placeHolders() const
{
    std::map<ControlRefusals::Peer, std::pair<QString, int>> counts;
    for (const auto &connection : connections_) {
        auto &[who, count] = counts[peerOf(connection->peer())];
        who = connection->peer().user();
        ++count;
    }
    std::vector<std::pair<QString, int>> sorted;
    for (const auto &held : counts)
        sorted.push_back(held.second);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[who, count] : sorted)
        parts << QStringLiteral("%1: %2").arg(who).arg(count);
    return QStringLiteral("held by ") + parts.join(QStringLiteral(", "));
}

}  // namespace quellmark
