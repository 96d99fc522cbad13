// SPDX-License-Identifier: GPL-3.0-or-later
#include "Gatekeeper.h"

#include <QDateTime>

#include "Player.h"
#include "Readiness.h"
#include "RefusalLines.h"
#include "Refusals.h"
#include "RelayEvent.h"

namespace quellmark {

// Decides whether a newly accepted player may join, and disposes of one that may not. admits()
// counts the players connected from the same address, asks Admission for a verdict and, on
// refusal, emits a log event if Refusals wants one reported and hands the player over with its
// farewell line. The clock is wall time unless setWallClock() replaces it.
Gatekeeper::Gatekeeper(Readiness &readiness, QObject *parent)
    : QObject(parent)
    , readiness_(readiness)
    , refusals_(new Refusals(this))
    , clock_([] { return QDateTime::currentMSecsSinceEpoch(); })
{ }

Gatekeeper::~Gatekeeper() = default;

bool Gatekeeper::admits(Player *player, const PlayerRegistry<Player> &clients, bool utf8)
{
    const std::size_t most = admission_.maxPerAddress();
    std::size_t fromAddress = 0;
    // Without a bound the count stays 0 and the walk over the clients is saved; ending players
    // hold no place.
    if (most > 0)
        for (const Player *other : clients.Clients)
            fromAddress += other->Address == player->Address && !other->isEnding() ? 1 : 0;
    const Admission::Verdict verdict = admission_.admit(player->Address, fromAddress, nowMs());
    if (verdict.kind == Admission::Verdict::Kind::Admitted)
        return true;

    readiness_.remove(player->watch);
    const bool banned = verdict.kind == Admission::Verdict::Kind::Banned;
    std::size_t unreported = 0;
    if (refusals_->report(unreported)) {
        RelayEvent event;
        event.kind = RelayEvent::Kind::Refused;
        event.address = player->Address;
        event.port = player->peerPort();
        event.message = banned
            ? banNote(*verdict.ban)
            : QStringLiteral("%1 players of this address are connected already, the most allowed").arg(most);
        if (unreported > 0)
            event.message += QStringLiteral("; %1 more refused since the last such line").arg(unreported);
        emit refused(event);
    }
    const std::string line = banned ? bannedLine(*verdict.ban, utf8) : tooManyLine(most);
    // Ownership passes here: after a false return the caller must not use or delete player.
    refusals_->turnAway(std::unique_ptr<Player>(player), encodeFrame('m', line, utf8));
    return false;
}

std::string Gatekeeper::bannedLine(const Ban &ban, bool utf8) const
{
    // Qualified, because the member of the same name hides the free function.
    return quellmark::bannedLine(ban, nowMs(), utf8);
}

void Gatekeeper::turnAway(std::unique_ptr<Player> player)
{
    refusals_->turnAway(std::move(player));
}

}  // namespace quellmark
