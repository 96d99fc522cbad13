// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

#include "EndReason.h"
#include "OutputQueue.h"

namespace quellmark {

class FlowPolicy;
class Passes;
class Player;
class Readiness;

// Where frames go out: a shared frame is appended to each recipient's own queue (collapsing the
// superseded state of a reader that is behind), a queue that grew large is written at once, and
// every queue that got output is written once when the pass ends. A player whose queue passes its
// bound, or whose connection fails while being written, is ended here: it leaves when the pass
// ends, never while a delivery walks Clients.
class Outbox
{
public:
    Outbox(Readiness &readiness, const FlowPolicy &policy, Passes &passes);

    // Appends frame to player's queue. False when the player is on its way out, or is ended
    // now because the frame would take it past its bound.
    bool deliver(Player &player, const SharedFrame &frame, FrameKind kind);
    // Writes what the system takes of player's queue now, and watches for room while some waits.
    void flush(Player &player);
    // Writes every queue that got output in this pass.
    void flushAll();

    // Ends player when the pass ends; reaching it twice does nothing more.
    void end(Player &player, EndReason reason, int error = 0);
    // The players ended since the last call, in the order they were ended.
    std::vector<Player *> takeEnded();
    bool anyEnded() const { return !ended_.empty(); }
    // Connections ended so far.
    quint64 endsSoFar() const { return endsSoFar_; }

    // Takes a player that is being released out of the sums.
    void forget(Player &player);

    // Output appended so far, in all: what a frame costs is the difference.
    std::size_t appendedSoFar() const { return appended_; }
    // Of it, what grew the queues of readers that were behind (see FlowPolicy::behindGrowth).
    std::size_t behindGrowthSoFar() const { return behindGrowth_; }

private:
    // Brings the player's flow record and the sums up to date after its queue went from
    // unsentBefore to what it holds now.
    void restate(Player &player, std::size_t unsentBefore);
    void watchWrites(Player &player, bool on);

    Readiness &readiness_;
    const FlowPolicy &policy_;
    Passes &passes_;
    std::vector<Player *> dirty_;  // output appended during this pass
    std::vector<Player *> ended_;  // ended, not yet taken out of Clients
    std::size_t appended_ = 0;
    std::size_t behindGrowth_ = 0;
    quint64 endsSoFar_ = 0;
    // Sums over the records, kept as the records change, so that no rule walks every connection
    // for each frame.
    std::size_t totalUnsent_ = 0;  // output waiting in all queues
};

}  // namespace quellmark
