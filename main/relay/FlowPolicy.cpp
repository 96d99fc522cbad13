// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlowPolicy.h"

namespace quellmark {

namespace {

// Turns one connection's measurements into decisions: whether its turn goes on, what follows it,
// and whether its queue may grow or has stalled. What must last between calls sits in the
// FlowRecord handed in; the policy itself holds only limits. Slowing forms an episode there:
// slowed() opens or continues it, caughtUp() stamps when the input was used up, and it is over
// once that stamp is more than quietMs old. flooded() measures from the episode's start, so
// afterTurn() calls slowed() first.
bool episodeOver(const FlowRecord &record, std::int64_t nowMs, std::int64_t quietMs)
{
    return record.slowedSinceMs < 0 || (record.caughtUpAtMs >= 0 && nowMs - record.caughtUpAtMs > quietMs);
}

}  // namespace

bool FlowPolicy::turnGoesOn(const Turn &turn, bool ending, bool budgetAvailable) const
{
    return !ending && turn.frames < limits_.turnFrames && turn.output < limits_.turnOutputBytes && budgetAvailable;
}

TurnEnd FlowPolicy::afterTurn(FlowRecord &record, const Turn &turn, std::int64_t waitMs, std::size_t pendingInput,
                              double bytesPerSecond, bool inputLeft, std::int64_t nowMs) const
{
    TurnEnd end;
    if (turn.open) {
        // A turn that ran out with the rest still in the system: the socket is ready again in
        // the next pass.
        if (turn.drained)
            caughtUp(record, nowMs);
        return end;
    }
    if (waitMs > 0 && pendingInput == 0) {
        // Its last frame cost more than the budget had, but nothing more waits: not slowed.
        caughtUp(record, nowMs);
        end.action = TurnEnd::Action::Pause;
        end.resumeAtMs = nowMs + waitMs;
    } else if (waitMs > 0) {
        end.slowedBegins = slowed(record, nowMs);
        if (flooded(record, pendingInput, bytesPerSecond, nowMs)) {
            end.action = TurnEnd::Action::Flooded;
            return end;
        }
        end.action = TurnEnd::Action::Pause;
        end.resumeAtMs = nowMs + waitMs;
    } else if (inputLeft) {
        end.action = TurnEnd::Action::QueueTurn;
    }
    return end;
}

void FlowPolicy::acknowledged(FlowRecord &record, std::uint64_t acknowledged, std::int64_t nowMs) const
{
    // A repeated or lower count is no progress, so the stall clock keeps running.
    if (acknowledged > record.acknowledged) {
        record.acknowledged = acknowledged;
        record.lastProgressMs = nowMs;
    }
}

void FlowPolicy::outputBegins(FlowRecord &record, std::int64_t nowMs) const
{
    record.lastProgressMs = nowMs;
}

bool FlowPolicy::admits(std::size_t queued, std::size_t length, std::size_t total) const
{
    if (queued + length > limits_.ownBoundBytes)
        return false;
    // Past the total bound only queues already behind are refused; a reader that keeps up may
    // still push the total over it.
    return total + length <= limits_.totalBytes || !isBehind(queued);
}

FlowVerdict FlowPolicy::check(const FlowRecord &record, std::size_t queued, std::int64_t nowMs, bool windowOpen) const
{
    if (queued > limits_.ownBoundBytes)
        return FlowVerdict::StoppedReading;
    if (queued > 0 && !windowOpen && nowMs - record.lastProgressMs > limits_.noProgressMs)
        return FlowVerdict::StoppedReading;
    return FlowVerdict::Keep;
}

bool FlowPolicy::slowed(FlowRecord &record, std::int64_t nowMs) const
{
    // Must come before caughtUpAtMs is cleared, since episodeOver() judges by that stamp.
    const bool begins = episodeOver(record, nowMs, limits_.quietMs);
    record.caughtUpAtMs = -1;
    if (begins)
        record.slowedSinceMs = nowMs;
    return begins;
}

void FlowPolicy::caughtUp(FlowRecord &record, std::int64_t nowMs) const
{
    // Only the first stamp counts: later caught-up turns must not restart the quiet time.
    if (record.slowedSinceMs >= 0 && record.caughtUpAtMs < 0)
        record.caughtUpAtMs = nowMs;
}

bool FlowPolicy::flooded(const FlowRecord &record, std::size_t pendingInput, double bytesPerSecond,
                         std::int64_t nowMs) const
{
    if (episodeOver(record, nowMs, limits_.quietMs) || bytesPerSecond <= 0)
        return false;
    const double costPerByte = record.inputBytes > 0 ? record.outputCost / record.inputBytes : 0;
    // 1000 bytes charged 50000 make 50 a byte; 2000 pending bytes at 10000 a second then need
    // 10000 ms.
    const double pendingMs = double(pendingInput) * costPerByte * 1000.0 / bytesPerSecond;
    return double(nowMs - record.slowedSinceMs) + pendingMs > double(limits_.floodMs);
}

void FlowPolicy::frameHandled(FlowRecord &record, std::size_t inputBytes, double output, double charged) const
{
    record.inputBytes += double(inputBytes);
    record.outputCost += charged;
    const double weight = limits_.frameCostWeight;
    // The first frame sets the average outright; later, with weight 0.25, an average of 100 and an
    // output of 500 give 200.
    record.frameCost = record.frameCost < 0 ? output : record.frameCost * (1 - weight) + output * weight;
}

}  // namespace quellmark
