// SPDX-License-Identifier: GPL-3.0-or-later
#include "Outbox.h"

#include "FlowPolicy.h"
#include "Passes.h"
#include "Player.h"
#include "Readiness.h"

namespace quellmark {

Outbox::Outbox(Readiness &readiness, const FlowPolicy &policy, Passes &passes)
    : readiness_(readiness)
    , policy_(policy)
    , passes_(passes)
{ }

bool Outbox::deliver(Player &player, const SharedFrame &frame, FrameKind kind)
{
    if (player.isEnding())
        return false;
    const std::size_t length = frame.size();
    if (!policy_.admits(player.unsentBytes(), length, totalUnsent_)) {
        // Past its bound even after the system has taken what it can, or behind while all
        // queues together would pass theirs: it has stopped reading.
        flush(player);
        if (player.isEnding())
            return false;
        if (!policy_.admits(player.unsentBytes(), length, totalUnsent_)) {
            end(player, EndReason::StoppedReading);
            return false;
        }
    }
    const std::size_t before = player.unsentBytes();
    const std::size_t removed = player.appendOutput(frame, kind, policy_.collapses(player.flow));
    appended_ += length;
    behindGrowth_ += policy_.behindGrowth(player.flow.behind, length, removed);
    // A connection whose system buffer was full is written when the system says it has room
    // again, not tried at the end of every pass.
    if (!player.awaitingFlush && !player.watch.writing) {
        player.awaitingFlush = true;
        dirty_.push_back(&player);
    }
    restate(player, before);
    if (policy_.flushesEarly(player.unsentBytes()) && !player.watch.writing)
        flush(player);
    return true;
}

void Outbox::flush(Player &player)
{
    if (player.isEnding())
        return;
    const std::size_t before = player.unsentBytes();
    if (!player.flush()) {
        end(player, player.endReason(), player.error());
        return;
    }
    // How far the peer has got (what tells a slow reader from one that stopped) is looked at by
    // the tick, a few times a second, rather than with a call to the system on every write.
    restate(player, before);
    watchWrites(player, player.unsentBytes() > 0);
}

void Outbox::flushAll()
{
    std::vector<Player *> batch;
    batch.swap(dirty_);
    for (Player *player : batch) {
        player->awaitingFlush = false;
        flush(*player);
    }
}

void Outbox::end(Player &player, EndReason reason, int error)
{
    player.markEnding(reason, error);
    if (player.endQueued)
        return;
    player.endQueued = true;
    ++endsSoFar_;
    ended_.push_back(&player);
}

std::vector<Player *> Outbox::takeEnded()
{
    std::vector<Player *> batch;
    batch.swap(ended_);
    return batch;
}

void Outbox::restate(Player &player, std::size_t unsentBefore)
{
    FlowRecord &flow = player.flow;
    const std::size_t unsent = player.unsentBytes();
    const std::int64_t now = passes_.nowMs();
    totalUnsent_ = totalUnsent_ - unsentBefore + unsent;
    if (unsentBefore == 0 && unsent > 0)
        policy_.outputBegins(flow, now);
    flow.behind = policy_.isBehind(unsent);
}

void Outbox::forget(Player &player)
{
    totalUnsent_ -= player.unsentBytes();
}

void Outbox::watchWrites(Player &player, bool on)
{
    readiness_.setWriting(player.watch, on);
}

}  // namespace quellmark
