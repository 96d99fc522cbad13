// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlDoor.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <map>

#include "ControlChannel.h"
#include "ControlConnection.h"
#include "ControlListener.h"
#include "ControlPeer.h"
#include "ControlProtocol.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// Accepts one wake-up's worth at most, so that a crowd at the door cannot hold the loop.
constexpr int AcceptsPerWakeUp = 64;

// The key that refusals and places are counted under. Peers the system could not identify all
// share the one Unknown key.
ControlRefusals::Peer peerOf(const ControlPeer &peer)
{
    return peer.known ? utf8(peer.account) : ControlRefusals::Unknown;
}

}  // namespace

// Only references to listener and connections are kept, so both must outlive the door. refusals_
// reads its window from policy_, which works because policy_ is declared before it. The timer is
// single-shot: scheduleCounts() starts it anew for each window.
ControlDoor::ControlDoor(ControlListener &listener, const std::vector<std::unique_ptr<ControlConnection>> &connections,
                         Admit admit, Log log, Clock clock, QObject *parent)
    : QObject(parent)
    , listener_(listener)
    , connections_(connections)
    , admit_(std::move(admit))
    , log_(std::move(log))
    , clock_(std::move(clock))
    , refusals_(policy_.limits().refusalLogMs)
    , countsTimer_(new QTimer(this))
{
    countsTimer_->setSingleShot(true);
    connect(countsTimer_, &QTimer::timeout, this, &ControlDoor::logRefusalCounts);
    connect(&listener_, &ControlListener::pending, this, &ControlDoor::acceptWaiting);
}

ControlDoor::~ControlDoor() = default;

void ControlDoor::setPolicy(const ControlPolicy &policy)
{
    policy_ = policy;
    // The window length is given at construction, so a new policy needs a new object; refusals
    // counted up to here are not carried over.
    refusals_ = ControlRefusals(policy.limits().refusalLogMs);
}

void ControlDoor::acceptWaiting()
{
    for (int i = 0; i < AcceptsPerWakeUp; ++i) {
        ControlListener::Client client = listener_.accept();
        if (!client.channel) {
            // The system could not go on listening (out of resources): said once, as nothing
            // comes to the door after it.
            if (!listener_.isOpen())
                log_(listener_.error() + QStringLiteral("; no more control clients until the server starts again"));
            return;
        }
        const ControlPeer &peer = client.peer;
        if (!peer.mayOperate) {
            refuse(*client.channel, peer, listener_.refusalReason(),
                   std::string(control::ErrorWord) + ' ' + std::string(control::RefusedPermission) + ": only "
                       + listener_.whoMayOperate() + " may operate the server\n");
            continue;
        }
        // connections_ is the owner's live list, read afresh for each client, so admit_ has to add
        // a client there before it returns for the next one in this batch to be counted against
        // it.
        if (!policy_.admits(connections_.size(), peer.privileged)) {
            refuse(
                *client.channel, peer,
                QStringLiteral("all %1 places are taken (%2)").arg(policy_.places(peer.privileged)).arg(placeHolders()),
                std::string(control::ErrorWord) + ' ' + std::string(control::RefusedNoPlace) + " ("
                    + std::to_string(connections_.size()) + " are connected); try again later\n");
            continue;
        }
        admit_(std::move(client.channel), peer);
    }
}

// Refuses a client, for the log with why and for the client with reply; the channel sends the
// line and closes.
void ControlDoor::refuse(ControlChannel &channel, const ControlPeer &peer, const QString &why, const std::string &reply)
{
    // refused() records every refusal but returns true only when this one is to be logged now; the
    // others come out later through logRefusalCounts().
    if (refusals_.refused(peerOf(peer), utf8(peer.holder()), utf8(why), clock_()))
        log_(QStringLiteral("control socket: refused %1: %2").arg(peer.describe(), why));
    scheduleCounts();
    channel.refuse(reply);
}

void ControlDoor::logRefusalCounts()
{
    // Divided as double so that a window of 1500 ms is logged as 1.5 s, not 1 s.
    const double seconds = double(policy_.limits().refusalLogMs) / 1000.0;
    for (const ControlRefusals::Count &count : refusals_.due(clock_()))
        log_(QStringLiteral("control socket: refused %1 more connection(s) of %2 in the last %3 s: %4")
                 .arg(count.count)
                 .arg(QString::fromStdString(count.who))
                 .arg(seconds)
                 .arg(QString::fromStdString(count.reason)));
    // The timer has run out by now, so windows still open need it started again.
    scheduleCounts();
}

void ControlDoor::scheduleCounts()
{
    // A running timer is left alone, so a stream of refusals cannot keep pushing the counts back.
    // A negative nextDueMs() means nothing is due. A due time already past is raised to 0: due at
    // 5000 with the clock at 5200 gives -200, so the timer fires at once.
    if (!countsTimer_->isActive() && refusals_.nextDueMs() >= 0)
        countsTimer_->start(int(std::max<std::int64_t>(0, refusals_.nextDueMs() - clock_())));
}

// Who holds the places: "held by user lead (uid 1001): 60, user root (uid 0): 4", the users with
// the most first.
QString ControlDoor::placeHolders() const
{
    std::map<ControlRefusals::Peer, std::pair<QString, int>> counts;
    for (const auto &connection : connections_) {
        // A new key starts with a count of 0, so the first connection of an account brings it to
        // 1.
        auto &[who, count] = counts[peerOf(connection->peer())];
        who = connection->peer().holder();
        ++count;
    }
    std::vector<std::pair<QString, int>> sorted;
    for (const auto &held : counts)
        sorted.push_back(held.second);
    // The map yields accounts in key order and the stable sort keeps that order among equal
    // counts, so the same holders give the same text each time.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[who, count] : sorted)
        parts << QStringLiteral("%1: %2").arg(who).arg(count);
    return QStringLiteral("held by ") + parts.join(QStringLiteral(", "));
}

}  // namespace quellmark
