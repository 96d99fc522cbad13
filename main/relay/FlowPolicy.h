// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Every decision of the relay's flow control, as plain functions of one connection's record, the
// time and the limits: who may be read, who is behind, who holds the senders, who is ended, and
// what a queue collapses. No sockets and no event loop: the relay hands in what it measured and
// acts on the answers; a table test drives the same functions through time.
namespace quellmark {

struct FlowLimits
{
    // A reader whose queue holds more than this is behind. Small: a reader that keeps up has
    // next to nothing queued, since the system's send buffer takes what it can.
    std::size_t behindBytes = 64 * 1024;
    // A reader's own bound: past it, it is ended as having stopped reading. Far more than a
    // reader that keeps up ever holds, and a slow one stays inside it through a name storm,
    // since its waiting lists collapse to the newest.
    std::size_t ownBoundBytes = 1024 * 1024;
    // A reader with output waiting whose peer acknowledged nothing for this long, and whose
    // receive window is shut (its player does not read), is ended. Longer than TCP's own pauses
    // in loss recovery on a bad link. A peer that still advertises room is held up by the
    // network (a link all share, loss recovery), not by its reading: only its bound applies.
    std::int64_t noProgressMs = 10000;
    // All queues together. When adding output would pass it, the recipient is ended if it is
    // behind: memory stays bounded whatever many cheap connections do.
    std::size_t totalBytes = 256 * 1024 * 1024;
    // Senders wait while at least a quarter of the readers, and at least two, are behind and
    // still taking output (acknowledged something within holdWindowMs, and their peers advertise
    // room to receive): then the link of the whole server is the limit, and dropping readers
    // would not help. One reader, or a handful, never holds anyone; nor do connections that do
    // not read, however many: their windows are shut.
    int holdersAtLeast = 2;
    int holdersPerReaders = 4;
    std::int64_t holdWindowMs = 500;
    // A player whose slowing by its input budget has lasted, together with what it has sent and
    // is not handled yet, more than this is ended as a flooder.
    std::int64_t floodMs = 30000;
    // An episode of slowing ends when the player has been read to the end of what it sent and
    // its budget does not slow it again within this long. A flooder whose bursts the relay
    // drains between two of its writes stays in one episode.
    std::int64_t quietMs = 2000;
    // A player whose recent frames caused this much output each or less (a chat line to a
    // thousand players is about 50 KiB, a name there about 1 MiB) is light: its waiting turn is
    // taken first at a tick, with at most half of the tick's share. So a crowd of newcomers
    // naming themselves, each name a list to everybody, does not hold a line of chat for a whole
    // round of turns. A player that has sent nothing yet is not light.
    double lightFrameBytes = 256 * 1024;
};

// One connection's flow state; it lives in the connection's own record and nowhere else.
struct FlowRecord
{
    bool behind = false;  // its queue is above behindBytes
    bool holding = false;  // it counts towards the senders' wait
    bool windowOpen = false;  // its peer advertised room to receive when the tick last looked
    std::int64_t lastProgressMs = 0;  // when the peer last acknowledged output (or output began to wait)
    std::uint64_t acknowledged = 0;  // bytes the peer had acknowledged then
    bool paused = false;  // not read until resumeAtMs (0: until the senders need not wait)
    std::int64_t resumeAtMs = 0;
    bool turnQueued = false;  // input is left over: another turn at the next tick
    std::int64_t slowedSinceMs = -1;  // when its budget first slowed it in this episode; -1: not slowed
    std::int64_t caughtUpAtMs = -1;  // in an episode: since when it has been read to the end; -1: not
    double inputBytes = 0;  // bytes of its frames handled so far
    double outputCost = 0;  // the output they caused
    double frameCost = -1;  // output its recent frames caused each (a moving average); -1: none yet
};

enum class FlowVerdict { Keep, StoppedReading };

class FlowPolicy
{
public:
    explicit FlowPolicy(FlowLimits limits = FlowLimits())
        : limits_(limits)
    { }
    const FlowLimits &limits() const { return limits_; }

    // The peer has acknowledged `acknowledged` bytes in all by nowMs.
    void acknowledged(FlowRecord &record, std::uint64_t acknowledged, std::int64_t nowMs) const;
    // The connection's queue was empty and now holds output: the time without progress counts
    // from here.
    void outputBegins(FlowRecord &record, std::int64_t nowMs) const;

    bool isBehind(std::size_t queued) const { return queued > limits_.behindBytes; }
    // Whether the connection counts towards the senders' wait.
    bool holds(const FlowRecord &record, std::size_t queued, std::int64_t nowMs) const;
    // Whether senders wait, with holders of readers holding.
    bool sendersWait(int holders, std::size_t readers) const;

    // Whether a new frame of a kind that a later one replaces removes the one still waiting.
    bool collapses(const FlowRecord &record) const { return record.behind; }

    // Whether a frame of length bytes may join a queue holding queued bytes, all queues holding
    // total; if not, the connection is ended as having stopped reading.
    bool admits(std::size_t queued, std::size_t length, std::size_t total) const;

    // The standing of a connection with queued bytes waiting, at nowMs; windowOpen: its peer
    // advertises room to receive.
    FlowVerdict check(const FlowRecord &record, std::size_t queued, std::int64_t nowMs, bool windowOpen = false) const;

    // The player's budget slows it at nowMs; true when this begins an episode (to be logged).
    bool slowed(FlowRecord &record, std::int64_t nowMs) const;
    // It has been read to the end of what it sent at nowMs: the episode ends unless it is
    // slowed again within quietMs.
    void caughtUp(FlowRecord &record, std::int64_t nowMs) const;
    // Whether a slowed player is a flooder: the episode so far and the time its budget
    // (bytesPerSecond) needs for what it sent and is not handled (pendingInput bytes, costed at
    // what its frames caused so far) together pass floodMs. Never without a budget.
    bool flooded(const FlowRecord &record, std::size_t pendingInput, double bytesPerSecond, std::int64_t nowMs) const;

    // One of the player's frames caused cost bytes of output.
    void frameHandled(FlowRecord &record, double cost) const;
    // Whether its recent frames cost little: its waiting turns go first.
    bool light(const FlowRecord &record) const
    {
        return record.frameCost >= 0 && record.frameCost <= limits_.lightFrameBytes;
    }

private:
    FlowLimits limits_;
};

}  // namespace quellmark
