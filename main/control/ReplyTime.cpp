// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyTime.h"

#include "Utf8.h"

namespace quellmark {

std::string replyTime(const QDateTime &when)
{
    // The local time with its offset written out, not the "Z" or nothing of other time specs.
    return utf8(when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate));
}

std::string replyTime(std::int64_t msSinceEpoch)
{
    return replyTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch));
}

}  // namespace quellmark
