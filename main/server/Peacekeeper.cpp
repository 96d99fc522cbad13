// SPDX-License-Identifier: GPL-3.0-or-later
#include "Peacekeeper.h"

#include <QTimer>

#include "BanDuration.h"
#include "LogFormat.h"
#include "StateFile.h"
#include "TeamRelay.h"

namespace quellmark {

namespace {

// A lapse is looked for at least this often, so that a clock set forward lifts bans in time.
constexpr std::int64_t MostLapseWaitMs = 60 * 1000;

// Keeps the relay's list of bans, the bans file and the log in step. The relay holds the list in
// force; a ban, an unban or a lapse changes it there, is logged, asks for a save, sets the timer
// for the next lapse and emits bansChanged. A save writes the relay's whole list, so load() has to
// come before the first change, or the file's bans are replaced. flush() writes a save still
// waiting without another turn of the event loop.
QString rangeText(const Ban &ban)
{
    return QString::fromStdString(ban.range.text());
}

}  // namespace

Peacekeeper::Peacekeeper(TeamRelay &relay, const QString &stateDirectory, const PlayersCodePage &codePage, Log log,
                         QObject *parent)
    : QObject(parent)
    , relay_(relay)
    , codePage_(codePage)
    , log_(std::move(log))
    , store_(stateDirectory)
{
    lapseTimer_ = new QTimer(this);
    lapseTimer_->setSingleShot(true);
    connect(lapseTimer_, &QTimer::timeout, this, &Peacekeeper::lapse);
    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    keepTimer_->setInterval(0);
    // The list is read when the timer fires, not when keep() was called, so one save holds every
    // change made up to then.
    connect(keepTimer_, &QTimer::timeout, this, [this] { store_.save(relay_.bans().bans()); });
    // A bans file that cannot be written, and written again, for the log.
    if (const StateFile *file = store_.file()) {
        connect(file, &StateFile::failed, this, [this](const QString &error) {
            log_(LogLevel::Warning,
                 QStringLiteral("warning: the bans cannot be kept in %1 (%2): they hold until the server ends")
                     .arg(store_.path(), error));
        });
        connect(file, &StateFile::writtenAgain, this,
                [this] { log_(LogLevel::Info, QStringLiteral("the bans are kept in %1 again").arg(store_.path())); });
    }
}

BanOutcome Peacekeeper::ban(const AddressRange &range, std::int64_t durationMs, const QString &reason,
                            const QString &by)
{
    Ban ban;
    ban.range = range;
    ban.sinceMs = relay_.wallClockMs();
    // 0 stands for a ban without an end. With sinceMs 5000 and durationMs 60000, untilMs is 65000.
    ban.untilMs = durationMs > 0 ? ban.sinceMs + durationMs : 0;
    ban.reason = reason.toStdString();
    ban.reasonForPlayers = codePage_.encode(reason);
    ban.by = by.toStdString();
    const QString lasting = durationMs > 0
        ? QStringLiteral("for %1 (until %2)")
              .arg(QString::fromStdString(describeDuration(durationMs)), logTime(ban.untilMs))
        : QStringLiteral("until lifted");
    log_(LogLevel::Info,
         QStringLiteral("%1 banned by %2 %3%4")
             .arg(rangeText(ban), by, lasting,
                  reason.isEmpty() ? QString() : QStringLiteral(": ") + escapeControls(reason)));
    BanOutcome outcome;
    // Copied before the move below, which may leave ban's texts empty.
    outcome.ban = ban;
    outcome.ended = relay_.ban(std::move(ban));
    keep();
    scheduleLapse();
    emit bansChanged();
    return outcome;
}

bool Peacekeeper::unban(const AddressRange &range, const QString &by)
{
    if (!relay_.unban(range))
        return false;
    log_(LogLevel::Info, QStringLiteral("ban on %1 lifted by %2").arg(QString::fromStdString(range.text()), by));
    keep();
    scheduleLapse();
    emit bansChanged();
    return true;
}

std::vector<Ban> Peacekeeper::bans()
{
    // Bans whose time has passed are dropped first, so reading the list can itself log, ask for a
    // save and emit bansChanged.
    lapse();
    return relay_.bans().bans();
}

void Peacekeeper::lapse()
{
    const std::vector<Ban> lapsed = relay_.lapseBans();
    for (const Ban &ban : lapsed)
        log_(LogLevel::Info,
             QStringLiteral("ban on %1 lapsed (set by %2 at %3)")
                 .arg(rangeText(ban), QString::fromStdString(ban.by), logTime(ban.sinceMs)));
    if (!lapsed.empty()) {
        keep();
        emit bansChanged();
    }
    // Needed even when nothing lapsed: the timer is single-shot, and a wait cut to a minute ends
    // before a distant ban does.
    scheduleLapse();
}

bool Peacekeeper::setMuted(quint64 number, bool muted, const QString &by)
{
    return relay_.setMuted(number, muted, by);
}

void Peacekeeper::scheduleLapse()
{
    const std::int64_t next = relay_.bans().nextLapseMs();
    if (next == 0) {
        lapseTimer_->stop();
        return;
    }
    // A ban ending in 10 minutes gives 60000 ms, after which lapse() finds it not yet due and
    // waits again; one already past gives 0, the next turn of the loop.
    const std::int64_t wait = std::clamp<std::int64_t>(next - relay_.wallClockMs(), 0, MostLapseWaitMs);
    lapseTimer_->start(int(wait));
}

bool Peacekeeper::load(QString &error)
{
    if (!store_.keeps())
        return true;
    std::vector<Ban> kept;
    QStringList problems;
    QString failure;
    if (!store_.load(kept, problems, failure)) {
        error = QStringLiteral("--state-dir: %1: %2").arg(store_.path(), failure);
        return false;
    }
    for (const QString &problem : problems)
        log_(LogLevel::Warning, QStringLiteral("warning: %1: %2; passed over").arg(store_.path(), problem));
    for (Ban &ban : kept) {
        // Encoded from the kept reason with the code page in use now, as ban() does for a new one.
        ban.reasonForPlayers = codePage_.encode(QString::fromStdString(ban.reason));
        relay_.ban(std::move(ban));
    }
    // Moving the bans out left the size of kept as it was, so the count holds.
    log_(LogLevel::Info,
         QStringLiteral("%1 kept in %2")
             .arg(kept.size() == 1 ? QStringLiteral("1 ban") : QStringLiteral("%1 bans").arg(kept.size()),
                  store_.path()));
    lapse();
    return true;
}

void Peacekeeper::keep()
{
    // Once a turn of the event loop, however many bans changed in it: a script banning a list
    // through the control socket rewrites the file once, not once a ban.
    if (!keepTimer_->isActive())
        keepTimer_->start();
}

void Peacekeeper::flush()
{
    // An idle timer means that no save is waiting.
    if (!keepTimer_->isActive())
        return;
    keepTimer_->stop();
    store_.save(relay_.bans().bans());
}

}  // namespace quellmark
