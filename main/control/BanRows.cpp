// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanRows.h"

#include "LogFormat.h"
#include "ReplyTime.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// A text of the operator's as the replies show outside text: one line, as in the log.
std::string shown(const std::string &text)
{
    return utf8(escapeControls(QString::fromStdString(text)));
}

}  // namespace

bool BanRows::next(std::string &line, TurnPlayers &)
{
    if (next_ == bans_.size())
        return false;
    const Ban &ban = bans_[next_++];
    line = ban.range.text() + '\t' + replyTime(ban.sinceMs) + '\t'
        + (ban.untilMs == 0 ? std::string("-") : replyTime(ban.untilMs)) + '\t' + shown(ban.by) + '\t'
        + shown(ban.reason);
    return true;
}

std::string BanRows::message() const
{
    return std::to_string(bans_.size()) + (bans_.size() == 1 ? " ban" : " bans");
}

}  // namespace quellmark
