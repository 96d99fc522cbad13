// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerRows.h"

#include <QStringList>

#include <algorithm>

#include "EventLogLine.h"
#include "PeerText.h"
#include "ReplyTime.h"
#include "Utf8.h"

namespace quellmark {

// Formats connected players as tab-separated reply lines, one for each call of next(), and counts
// them for the closing message. No position in the list is kept between calls, only the lowest
// number still to be shown, so the list may change from turn to turn. message() gives the full
// count only after next() has returned false.
std::string playerCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " player" : " players");
}

PlayerRows::PlayerRows(const PlayersCodePage &codePage, quint64 lastNumber)
    : codePage_(codePage)
    , lastNumber_(lastNumber)
{ }

bool PlayerRows::next(std::string &line, TurnPlayers &turn)
{
    const std::vector<PlayerView> &players = turn.players();
    // The search needs the players sorted by number. With 3, 5 and 8 connected and nextNumber_ at
    // 4 it lands on 5, and nextNumber_ becomes 6.
    const auto at = std::lower_bound(players.begin(), players.end(), nextNumber_,
                                     [](const PlayerView &player, quint64 number) { return player.number() < number; });
    if (at == players.end() || at->number() > lastNumber_)
        return false;
    const PlayerView &player = *at;
    nextNumber_ = player.number() + 1;
    ++rows_;
    // One pass of arg(): a name holding "%1" stays as it is.
    const QStringList fields = {QString::number(player.number()),
                                visibleText(player.name(), codePage_),
                                QString::fromStdString(peerText(player.address(), player.port())),
                                QString::fromStdString(replyTime(player.since())),
                                QString::number(player.waitingBytes()),
                                player.named() ? QStringLiteral("named") : QStringLiteral("unnamed"),
                                player.muted() ? QStringLiteral("muted") : QStringLiteral("unmuted")};
    line = utf8(fields.join(QLatin1Char('\t')));
    return true;
}

std::string PlayerRows::message() const
{
    return playerCount(rows_);
}

}  // namespace quellmark
