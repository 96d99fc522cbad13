// SPDX-License-Identifier: GPL-3.0-or-later
#include "Refusals.h"

#include <QTimer>

#include "Player.h"
#include "SharedFrame.h"
#include "SystemSocket.h"

namespace quellmark {

Refusals::Refusals(QObject *parent)
    : QObject(parent)
    , timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &Refusals::closeDue);
    clock_.start();
}

Refusals::~Refusals() = default;

void Refusals::turnAway(std::unique_ptr<Player> player, std::string_view frame)
{
    if (!frame.empty())
        player->appendOutput(SharedFrame::copyOf(frame.data(), frame.size()), FrameKind::Other, false);
    // A fresh connection's buffer takes a frame at once; a player ended by a ban had its last
    // frame written before it was ended.
    player->flush();
    shutdownSending(player->descriptor());
    // Only connections still open count. With 256 open, the oldest open one is closed and the
    // newcomer brings the count back to 256.
    if (open_ >= MaxLingering) {
        for (Lingering &oldest : lingering_)
            if (oldest.player->descriptor() != NoSocket) {
                // Only the connection closes here; the record keeps its place until its time, and
                // closeDue, finding no descriptor, does not lower open_ again.
                oldest.player->close();
                --open_;
                break;
            }
    }
    // Every entry gets the same delay, so appending keeps the queue in closing order, which
    // closeDue relies on when it looks only at the front.
    lingering_.push_back({std::move(player), clock_.elapsed() + LingerMs});
    ++open_;
    if (!timer_->isActive())
        timer_->start(LingerMs);
}

void Refusals::closeDue()
{
    const std::int64_t now = clock_.elapsed();
    while (!lingering_.empty() && lingering_.front().closeAtMs <= now) {
        if (lingering_.front().player->descriptor() != NoSocket)
            --open_;
        lingering_.pop_front();
    }
    if (!lingering_.empty())
        timer_->start(int(lingering_.front().closeAtMs - now));
}

bool Refusals::report(std::size_t &unreported)
{
    const std::int64_t now = clock_.elapsed();
    if (windowStartMs_ < 0 || now - windowStartMs_ >= ReportWindowMs) {
        windowStartMs_ = now;
        reportsInWindow_ = 0;
    }
    // Of 50 refusals in one window, the first 20 return true and 30 are counted; the first in a
    // later window returns true with unreported set to 30. On false, unreported is left untouched.
    if (reportsInWindow_ >= ReportsPerWindow) {
        ++unreported_;
        return false;
    }
    ++reportsInWindow_;
    unreported = unreported_;
    unreported_ = 0;
    return true;
}

}  // namespace quellmark
