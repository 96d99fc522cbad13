// SPDX-License-Identifier: GPL-3.0-or-later
#include "RefusalLines.h"

#include <QDateTime>

#include "Ban.h"
#include "BanDuration.h"
#include "Frame.h"

namespace quellmark {

std::string bannedLine(const Ban &ban, std::int64_t nowMs, bool utf8)
{
    std::string line = "You are banned from this server";
    // An untilMs of 0 marks a ban without an end, so the line then names no remaining time.
    if (ban.untilMs != 0)
        line += " for another " + describeDuration(ban.untilMs - nowMs);
    if (ban.reasonForPlayers.empty())
        line += '.';
    else
        line += ": " + ban.reasonForPlayers;
    // The cut comes last and covers the whole line, so an overlong line loses the end of its
    // reason first, not the words that say what happened.
    return std::string(cutText(line, MaxShortText, utf8));
}

std::string tooManyLine(std::size_t most)
{
    return "Too many connections from your address: this server takes at most " + std::to_string(most)
        + " from one address.";
}

QString banNote(const Ban &ban)
{
    QString note = QStringLiteral("banned: %1 ").arg(QString::fromStdString(ban.range.text()));
    note += ban.untilMs == 0
        ? QStringLiteral("until lifted")
        : QStringLiteral("until %1")
              .arg(QDateTime::fromMSecsSinceEpoch(ban.untilMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    note += QStringLiteral(", set by ") + QString::fromStdString(ban.by);
    // The log gets reason, while bannedLine sends reasonForPlayers; swapping the two would show
    // players the log's text.
    if (!ban.reason.empty())
        note += QStringLiteral(": ") + QString::fromStdString(ban.reason);
    return note;
}

}  // namespace quellmark
