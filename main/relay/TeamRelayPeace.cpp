// SPDX-License-Identifier: GPL-3.0-or-later
// The relay's part in keeping the peace: a ban ends the players it covers, each told why in a
// last line, and a muted player's lines reach only itself. The admission of newcomers is the
// Gatekeeper's.
#include "TeamRelay.h"

namespace quellmark {

std::size_t TeamRelay::ban(Ban ban)
{
    Passes::Pass pass(passes_);
    const Ban &kept = gate_->bans().set(std::move(ban));
    const std::string line = 'm' + gate_->bannedLine(kept, utf8_);
    std::size_t ended = 0;
    for (Player *player : Clients.Clients) {
        if (player->isEnding() || !kept.range.contains(player->Address))
            continue;
        // Its last line goes out now: the connection closes when the pass ends.
        SendToAudience(line, 0, player->Position);
        outbox_.flush(*player);
        player->endedBy = QString::fromStdString(kept.by);
        outbox_.end(*player, EndReason::Banned);
        ++ended;
    }
    return ended;
}

bool TeamRelay::setMuted(quint64 number, bool muted, const QString &source)
{
    Player *player = Clients.numbered(number);
    if (!player)
        return false;
    if (player->muted == muted)
        return true;
    Passes::Pass pass(passes_);
    player->muted = muted;
    RelayEvent event = eventAbout(RelayEvent::Kind::Muted, *player);
    event.name = player->Name;
    event.muted = muted;
    event.source = source;
    emit relayEvent(event);
    // The players' list does not change; the faces show who is muted.
    listChanged_ = true;
    return true;
}

}  // namespace quellmark
