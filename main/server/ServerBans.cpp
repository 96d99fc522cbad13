// SPDX-License-Identifier: GPL-3.0-or-later
// The server's part in keeping the peace: the bans set, lifted and lapsing, each logged and kept
// in the state directory at once (by a thread of its own), and muting. The relay enforces them.
#include "Server.h"

#include <QDateTime>
#include <QTimer>

#include "BanDuration.h"
#include "LogFormat.h"
#include "StateFile.h"
#include "TeamRelay.h"

namespace quellmark {

namespace {

// A lapse is looked for at least this often, so that a clock set forward lifts bans in time.
constexpr std::int64_t MostLapseWaitMs = 60 * 1000;

// Takes milliseconds since the epoch and shows them in the machine's local time zone.
QString localTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString rangeText(const Ban &ban)
{
    return QString::fromStdString(ban.range.text());
}

}  // namespace

BanOutcome Server::ban(const AddressRange &range, std::int64_t durationMs, const QString &reason, const QString &by)
{
    // The reason is held twice: as UTF-8 in reason, from which loadBans encodes it again, and in
    // the players' code page for sending.
    Ban ban;
    ban.range = range;
    ban.sinceMs = relay_->wallClockMs();
    // An untilMs of 0 means no end, and a zero or negative duration gives it. Set at 1000 for
    // 60000 ms, a ban runs until 61000.
    ban.untilMs = durationMs > 0 ? ban.sinceMs + durationMs : 0;
    ban.reason = reason.toStdString();
    ban.reasonForPlayers = options_.codePage.encode(reason);
    ban.by = by.toStdString();
    const QString lasting = durationMs > 0
        ? QStringLiteral("for %1 (until %2)")
              .arg(QString::fromStdString(describeDuration(durationMs)), localTime(ban.untilMs))
        : QStringLiteral("until lifted");
    log(LogLevel::Info,
        QStringLiteral("%1 banned by %2 %3%4")
            .arg(rangeText(ban), by, lasting,
                 reason.isEmpty() ? QString() : QStringLiteral(": ") + escapeControls(reason)));
    BanOutcome outcome;
    // Copied before the move below, which may leave ban's strings empty.
    outcome.ban = ban;
    outcome.ended = relay_->ban(std::move(ban));
    keepBans();
    scheduleLapse();
    emit bansChanged();
    return outcome;
}

bool Server::unban(const AddressRange &range, const QString &by)
{
    if (!relay_->unban(range))
        return false;
    log(LogLevel::Info, QStringLiteral("ban on %1 lifted by %2").arg(QString::fromStdString(range.text()), by));
    keepBans();
    scheduleLapse();
    emit bansChanged();
    return true;
}

// More than a getter: lapsing first keeps bans whose time is up out of the list, but may log, save
// and emit bansChanged before this returns.
std::vector<Ban> Server::bans()
{
    lapseBans();
    return relay_->bans().bans();
}

void Server::lapseBans()
{
    const std::vector<Ban> lapsed = relay_->lapseBans();
    for (const Ban &ban : lapsed)
        log(LogLevel::Info,
            QStringLiteral("ban on %1 lapsed (set by %2 at %3)")
                .arg(rangeText(ban), QString::fromStdString(ban.by), localTime(ban.sinceMs)));
    if (!lapsed.empty()) {
        keepBans();
        emit bansChanged();
    }
    // Also needed when nothing lapsed, since the timer may have run out at its cap with the next
    // ban still ahead.
    scheduleLapse();
}

bool Server::setMuted(quint64 number, bool muted, const QString &by)
{
    return relay_->setMuted(number, muted, by);
}

void Server::scheduleLapse()
{
    const std::int64_t next = relay_->bans().nextLapseMs();
    if (next == 0) {
        banLapse_->stop();
        return;
    }
    // A ban due in 90 s gives a wait of 60 s; the lapseBans call then finds nothing due and sets
    // the remaining 30 s. A ban already overdue gives 0 rather than a negative wait. The cap also
    // keeps the value within int.
    const std::int64_t wait = std::clamp<std::int64_t>(next - relay_->wallClockMs(), 0, MostLapseWaitMs);
    banLapse_->start(int(wait));
}

bool Server::loadBans()
{
    if (!banStore_.keeps())
        return true;
    std::vector<Ban> kept;
    QStringList problems;
    QString error;
    if (!banStore_.load(kept, problems, error)) {
        startError_ = QStringLiteral("--state-dir: %1: %2").arg(banStore_.path(), error);
        return false;
    }
    // A problem with an entry costs only a warning; the start fails only when load itself does.
    for (const QString &problem : problems)
        log(LogLevel::Warning, QStringLiteral("warning: %1: %2; passed over").arg(banStore_.path(), problem));
    for (Ban &ban : kept) {
        // Encoded anew from the kept reason, so that the text fits the code page of this run.
        ban.reasonForPlayers = options_.codePage.encode(QString::fromStdString(ban.reason));
        relay_->ban(std::move(ban));
    }
    // The loop moved the bans out one by one, which leaves kept.size() as it was. The count
    // includes bans that ran out between the runs; lapseBans lifts those next and starts the timer
    // for the rest.
    log(LogLevel::Info,
        QStringLiteral("%1 kept in %2")
            .arg(kept.size() == 1 ? QStringLiteral("1 ban") : QStringLiteral("%1 bans").arg(kept.size()),
                 banStore_.path()));
    lapseBans();
    return true;
}

void Server::logKeepingBans()
{
    const StateFile *file = banStore_.file();
    if (!file)
        return;
    connect(file, &StateFile::failed, this, [this](const QString &error) {
        log(LogLevel::Warning,
            QStringLiteral("warning: the bans cannot be kept in %1 (%2): they hold until the server ends")
                .arg(banStore_.path(), error));
    });
    connect(file, &StateFile::writtenAgain, this,
            [this] { log(LogLevel::Info, QStringLiteral("the bans are kept in %1 again").arg(banStore_.path())); });
}

void Server::keepBans()
{
    // Hands over the relay's whole list, so call it after the relay has taken the change.
    banStore_.save(relay_->bans().bans());
}

}  // namespace quellmark
