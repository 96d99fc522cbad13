// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LatencyHistogram.h"
#include "LoadOptions.h"
#include "NamingSettle.h"
#include "PlayerPool.h"

namespace quellmark::load {

// One run of the load: connect and greet every player, name them all at once and wait for the
// lists to settle, optionally sit idle, send chat lines for a while, then drain. Every phase
// is bounded in time; what did not arrive is reported as lost rather than waited for.
class LoadRun
{
public:
    explicit LoadRun(const LoadOptions &options);

    // Runs every phase and prints the results, one key=value a line. Returns 0 when every
    // phase completed without a loss, 1 otherwise, 3 when the host is not a loopback address.
    int run();

private:
    // What the run follows of each player beyond its connection.
    struct Naming
    {
        int listsAfterNaming = 0;  // "u" frames since the names were sent
        bool settled = false;
    };

    struct Line
    {
        int64_t sentNs = 0;
        int64_t lastNs = 0;
        int32_t deliveries = 0;
    };

    void handleFrame(int index, char letter, std::string_view text, int64_t now);
    void handleChat(int index, std::string_view text, int64_t now);
    void sendLine(int slot, int64_t now);

    void connectPhase();
    void namingPhase();
    void idlePhase();
    void chatPhase();
    void drainPhase();
    void report(int64_t rssEmpty, int64_t rssGreeted, int64_t rssIdle, int64_t rssAfter);

    LoadOptions options_;
    std::unique_ptr<PlayerPool> pool_;  // made once the address is known to be loopback
    std::vector<Naming> naming_;  // by player
    NamingSettle settle_;

    int64_t connectStartNs_ = 0, allGreetedNs_ = 0;
    bool namingStarted_ = false;
    int64_t namingStartNs_ = 0, lastSettledNs_ = 0;
    int settled_ = 0;
    int minListsAfterNaming_ = 0;

    double idleCpuPercent_ = -1;
    int64_t chatCpuTicks_ = -1;  // the server's CPU from the first line sent to the end of the drain

    std::vector<int> senderIndex_;  // slot -> player
    std::vector<int> slotOf_;  // player -> slot, or -1
    std::vector<std::vector<Line>> lines_;  // by slot, by sequence number
    std::vector<int32_t> lastSeq_;  // by receiver * senders + slot
    int64_t linesSent_ = 0, linesCompleted_ = 0;
    int64_t firstSendNs_ = 0, sendEndNs_ = 0, lastDeliveryNs_ = 0;
    int64_t deliveries_ = 0, orderViolations_ = 0;
    int64_t malformedChat_ = 0;  // chat lines not in the form sent; the pool counts broken frames
    LatencyHistogram latency_, reachAll_;
    bool chatStalled_ = false;
};

}  // namespace quellmark::load
