// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlowPolicy.h"

namespace quellmark {

void FlowPolicy::acknowledged(FlowRecord &record, std::uint64_t acknowledged, std::int64_t nowMs) const
{
    if (acknowledged > record.acknowledged) {
        record.acknowledged = acknowledged;
        record.lastProgressMs = nowMs;
    }
}

void FlowPolicy::outputBegins(FlowRecord &record, std::int64_t nowMs) const
{
    record.lastProgressMs = nowMs;
}

bool FlowPolicy::holds(const FlowRecord &record, std::size_t queued, std::int64_t nowMs) const
{
    return isBehind(queued) && record.windowOpen && nowMs - record.lastProgressMs <= limits_.holdWindowMs;
}

bool FlowPolicy::sendersWait(int holders, std::size_t readers) const
{
    return holders >= limits_.holdersAtLeast
        && std::size_t(holders) * std::size_t(limits_.holdersPerReaders) >= readers;
}

bool FlowPolicy::admits(std::size_t queued, std::size_t length, std::size_t total) const
{
    if (queued + length > limits_.ownBoundBytes)
        return false;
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

static bool episodeOver(const FlowRecord &record, std::int64_t nowMs, std::int64_t quietMs)
{
    return record.slowedSinceMs < 0 || (record.caughtUpAtMs >= 0 && nowMs - record.caughtUpAtMs > quietMs);
}

bool FlowPolicy::slowed(FlowRecord &record, std::int64_t nowMs) const
{
    const bool begins = episodeOver(record, nowMs, limits_.quietMs);
    record.caughtUpAtMs = -1;
    if (begins)
        record.slowedSinceMs = nowMs;
    return begins;
}

void FlowPolicy::caughtUp(FlowRecord &record, std::int64_t nowMs) const
{
    if (record.slowedSinceMs >= 0 && record.caughtUpAtMs < 0)
        record.caughtUpAtMs = nowMs;
}

bool FlowPolicy::flooded(const FlowRecord &record, std::size_t pendingInput, double bytesPerSecond,
                         std::int64_t nowMs) const
{
    if (episodeOver(record, nowMs, limits_.quietMs) || bytesPerSecond <= 0)
        return false;
    const double costPerByte = record.inputBytes > 0 ? record.outputCost / record.inputBytes : 0;
    const double pendingMs = double(pendingInput) * costPerByte * 1000.0 / bytesPerSecond;
    return double(nowMs - record.slowedSinceMs) + pendingMs > double(limits_.floodMs);
}

void FlowPolicy::frameHandled(FlowRecord &record, double cost) const
{
    // A quarter for the newest frame: a player that named itself is light again after a few
    // lines of chat.
    record.frameCost = record.frameCost < 0 ? cost : record.frameCost * 0.75 + cost * 0.25;
}

}  // namespace quellmark
