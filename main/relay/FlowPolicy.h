// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "RelayLimits.h"

// Every decision of the relay's flow control, as plain functions of one connection's record, the
// time and the limits: how long a turn goes on, how much a pass and a tick take, what a frame is
// charged, who is paused and until when, who is behind, who is ended, what a queue collapses,
// when a queue is written early and when the next tick comes. Nobody ever waits for anybody
// else: a sender is slowed only by its own budget, a reader ended only past its own bound. No
// sockets and no event loop: the relay hands in what it measured and the time, and acts on the
// answers; a table test drives the same functions through time.
namespace quellmark {

// One connection's flow state; it lives in the connection's own record and nowhere else.
struct FlowRecord
{
    bool behind = false;  // its queue is above behindBytes
    bool windowOpen = false;  // its peer advertised room to receive when the tick last looked
    std::int64_t lastProgressMs = 0;  // when the peer last acknowledged output (or output began to wait)
    std::uint64_t acknowledged = 0;  // bytes the peer had acknowledged then
    bool paused = false;  // not read until resumeAtMs
    std::int64_t resumeAtMs = 0;
    bool turnQueued = false;  // input is left over: another turn at the next tick
    std::int64_t slowedSinceMs = -1;  // when its budget first slowed it in this episode; -1: not slowed
    std::int64_t caughtUpAtMs = -1;  // in an episode: since when it has been read to the end; -1: not
    double inputBytes = 0;  // bytes of its frames handled so far
    double outputCost = 0;  // what its budget was charged for them
    double frameCost = -1;  // output its recent frames caused each (a moving average); -1: none yet
    bool named = false;  // it has sent a name: the next one is a rename, and charged
};

enum class FlowVerdict { Keep, StoppedReading };

// One turn of a connection so far.
struct Turn
{
    int frames = 0;
    std::size_t output = 0;  // caused by its frames
    bool open = true;  // the connection may go on with its next frame
    bool drained = false;  // the system had nothing more from it
};

// What becomes of a player when its turn has ended.
struct TurnEnd
{
    enum class Action {
        None,  // it goes on being read as its socket becomes ready
        Pause,  // not read until resumeAtMs
        Flooded,  // ended as a flooder
        QueueTurn,  // input is left over: another turn at the next tick
    };
    Action action = Action::None;
    std::int64_t resumeAtMs = 0;
    bool slowedBegins = false;  // an episode of slowing begins: worth a line in the log
};

// What a tick takes of the waiting turns.
struct TickTurns
{
    std::size_t nextCursor = 0;  // where the next tick's turns begin
    bool turnsLeft = false;  // turns still wait: the next tick comes at once
};

class FlowPolicy
{
public:
    explicit FlowPolicy(RelayLimits limits = RelayLimits())
        : limits_(limits)
    { }
    const RelayLimits &limits() const { return limits_; }

    // --- Turns, passes and ticks ---

    // Whether a turn goes on after one more frame, given that the player's budget is still
    // available.
    bool turnGoesOn(const Turn &turn, bool ending, bool budgetAvailable) const;
    // Whether a pass that has caused passOutput bytes so far reads one more socket.
    bool passHasRoom(std::size_t passOutput) const { return passOutput < limits_.passOutputBytes; }
    // What becomes of a player whose turn ended: waitMs until its budget is available again,
    // pendingInput bytes it sent that are not handled yet, inputLeft whether the relay holds some
    // of them.
    TurnEnd afterTurn(FlowRecord &record, const Turn &turn, std::int64_t waitMs, std::size_t pendingInput,
                      double bytesPerSecond, bool inputLeft, std::int64_t nowMs) const;
    // Whether a paused player may be read again.
    bool resumes(const FlowRecord &record, std::int64_t nowMs) const { return record.resumeAtMs <= nowMs; }
    // Takes the waiting turns of a tick, of count players in the order of Clients, from cursor
    // on: first the light players' with at most lightShare of the pass share, then everybody's
    // in turn until the share is spent. queued(i) and light(i) tell about player i; take(i) runs
    // its turn and returns the output it caused, and whether it wants another turn.
    template <typename Queued, typename Light, typename Take>
    TickTurns takeTickTurns(std::size_t count, std::size_t cursor, Queued queued, Light light, Take take) const;
    // When the next tick comes: at once while turns are left, soon while a player is paused,
    // else only to look at the readers.
    int nextTickMs(bool turnsLeft, bool paused) const
    {
        return turnsLeft ? 0 : paused ? limits_.busyTickMs : limits_.idleTickMs;
    }
    // Whether a tick at nowMs looks at how far the readers have got, when it last looked at
    // lastLookMs.
    bool looksAtReaders(std::int64_t lastLookMs, std::int64_t nowMs) const
    {
        return nowMs - lastLookMs >= limits_.idleTickMs;
    }

    // --- Descriptors ---

    // How many connections that never sent a frame are ended when accepting finds no descriptor
    // left: the reserve, which must be taken again before accepting goes on, and room besides.
    std::size_t roomToMake() const { return std::size_t(limits_.reservedDescriptors + limits_.roomForNewcomers); }
    // Whether a connection accepted at acceptedMs is ended to make room at nowMs: it has sent no
    // frame (sentFrame false) for the grace time.
    bool makesRoom(bool sentFrame, std::int64_t acceptedMs, std::int64_t nowMs) const
    {
        return !sentFrame && nowMs - acceptedMs >= limits_.silentGraceMs;
    }
    // Whether running out of descriptors at nowMs is worth a warning, when it last happened at
    // lastMs (-1: never).
    bool warnsOfDescriptors(std::int64_t lastMs, std::int64_t nowMs) const
    {
        return lastMs < 0 || nowMs - lastMs > limits_.descriptorWarningMs;
    }

    // --- Output ---

    // A queue holding unsent bytes is written at once rather than when the pass ends.
    bool flushesEarly(std::size_t unsent) const { return unsent >= limits_.earlyFlushBytes; }
    // The peer has acknowledged `acknowledged` bytes in all by nowMs.
    void acknowledged(FlowRecord &record, std::uint64_t acknowledged, std::int64_t nowMs) const;
    // The connection's queue was empty and now holds output: the time without progress counts
    // from here.
    void outputBegins(FlowRecord &record, std::int64_t nowMs) const;
    bool isBehind(std::size_t queued) const { return queued > limits_.behindBytes; }
    // By how much a frame of length bytes grows a queue that was behind (wasBehind) when it
    // collapsed removed bytes of its kind there: what the sender pays extra for.
    std::size_t behindGrowth(bool wasBehind, std::size_t length, std::size_t removed) const
    {
        return wasBehind && length > removed ? length - removed : 0;
    }
    // Whether a new frame of a kind that a later one replaces removes the one still waiting.
    bool collapses(const FlowRecord &record) const { return record.behind; }
    // Whether a frame of length bytes may join a queue holding queued bytes, all queues holding
    // total; if not, the connection is ended as having stopped reading.
    bool admits(std::size_t queued, std::size_t length, std::size_t total) const;
    // The standing of a connection with queued bytes waiting, at nowMs; windowOpen: its peer
    // advertises room to receive.
    FlowVerdict check(const FlowRecord &record, std::size_t queued, std::int64_t nowMs, bool windowOpen = false) const;

    // --- The input budget and floods ---

    // What a frame is charged: the output it caused (appended bytes to every queue), of which
    // behindGrowth grew the queues of readers that are behind, each such byte at behindCostFactor.
    // A chat line within the player's floor of lines, and a newcomer's first name (the list it
    // causes is what joining costs, however many are there) are uncharged for their copies to
    // the readers that keep up: they are charged only what they add to backlogs.
    double charge(std::size_t appended, std::size_t behindGrowth, bool uncharged) const
    {
        const double keptUp = double(appended - std::min(appended, behindGrowth));
        return (uncharged ? 0.0 : keptUp) + limits_.behindCostFactor * double(behindGrowth);
    }

    // The player's budget slows it at nowMs; true when this begins an episode (to be logged).
    bool slowed(FlowRecord &record, std::int64_t nowMs) const;
    // It has been read to the end of what it sent at nowMs: the episode ends unless it is
    // slowed again within quietMs.
    void caughtUp(FlowRecord &record, std::int64_t nowMs) const;
    // Whether a slowed player is a flooder: the episode so far and the time its budget
    // (bytesPerSecond) needs for what it sent and is not handled (pendingInput bytes, costed at
    // what its frames caused so far) together pass floodMs. Never without a budget.
    bool flooded(const FlowRecord &record, std::size_t pendingInput, double bytesPerSecond, std::int64_t nowMs) const;
    // One of the player's frames, of inputBytes on the wire, caused output bytes and was charged
    // charged bytes of its budget.
    void frameHandled(FlowRecord &record, std::size_t inputBytes, double output, double charged) const;
    // Whether its recent frames cost little: its waiting turns go first.
    bool light(const FlowRecord &record) const
    {
        return record.frameCost >= 0 && record.frameCost <= limits_.lightFrameBytes;
    }

private:
    RelayLimits limits_;
};

template <typename Queued, typename Light, typename Take>
TickTurns FlowPolicy::takeTickTurns(std::size_t count, std::size_t cursor, Queued queued, Light light,
                                    Take take) const
{
    TickTurns result;
    const std::size_t first = count > 0 ? cursor % count : 0;
    const double lightOutput = double(limits_.passOutputBytes) * limits_.lightShare;
    std::size_t spent = 0;
    for (std::size_t n = 0; n < count && double(spent) < lightOutput; ++n) {
        const std::size_t at = (first + n) % count;
        if (queued(at) && light(at))
            spent += take(at).first;
    }
    bool stopped = false;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = (first + n) % count;
        if (!queued(at))
            continue;
        if (!passHasRoom(spent)) {
            if (!stopped)
                result.nextCursor = at;
            stopped = true;
            result.turnsLeft = true;
            continue;
        }
        const auto [output, again] = take(at);
        spent += output;
        result.turnsLeft |= again;
    }
    if (!stopped)
        result.nextCursor = first + 1;
    return result;
}

}  // namespace quellmark
