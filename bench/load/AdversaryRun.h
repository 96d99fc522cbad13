// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "LatencyHistogram.h"
#include "LoadOptions.h"
#include "NamingSettle.h"
#include "PlayerPool.h"

namespace quellmark::load {

// The adversarial scenarios: N players connect, name themselves ("p0" ... "pN-1") and settle;
// then player 0 attacks, with a storm of names or a flood of chat lines, while player 1, the
// probe, sends a line every few milliseconds and times how long each takes to come back to it.
// Every player reads everything and counts what reached it. Every phase is bounded in time.
class AdversaryRun
{
public:
    explicit AdversaryRun(const LoadOptions &options);
    ~AdversaryRun();

    // Runs the scenario and prints key=value lines. Returns 0 when every player got in and every
    // line reached every player, 1 otherwise, 3 when the host is not a loopback address.
    int run();

private:
    static constexpr int Adversary = 0;
    static constexpr int Probe = 1;

    void onFrame(int index, char letter, std::string_view text, int64_t now);
    void onChat(int index, std::string_view name, std::string_view body, int64_t now);
    void onList(int index, std::string_view list, int64_t now);
    bool nameAll();
    void sendDueProbes(int64_t now);
    // Pumps, sending probe lines on time while probing, until done() or the deadline.
    void runUntil(const std::function<bool()> &done, int64_t deadlineNs);
    void storm();
    void flood();
    void sendFloodChunk();
    void drainProbe();
    bool everyoneHas(int64_t count) const;
    void report();
    int64_t probeDeliveriesLost() const;
    int64_t floodLost() const;
    void reportStorm() const;
    void reportFlood() const;

    LoadOptions options_;
    std::unique_ptr<PlayerPool> pool_;
    int n_ = 0;

    bool naming_ = false;
    std::vector<int> lists_;  // "u" frames since the names were sent, then since the storm began
    NamingSettle settle_;
    int settled_ = 0;

    bool probing_ = false;
    int64_t nextProbeNs_ = 0;
    std::vector<int64_t> probeSentNs_, probeBackNs_;
    std::vector<int32_t> probeDeliveries_;
    LatencyHistogram probeRtt_;
    int64_t probeLost_ = 0;

    int64_t attackStartNs_ = 0, attackEndNs_ = 0;
    std::string stormFinal_;  // the last name and the final line, as the relay passes it on
    int finals_ = 0, finalsWrongName_ = 0;
    std::vector<char> gotFinal_;
    int64_t lastFinalNs_ = 0;

    std::vector<int32_t> floodDeliveries_;
    std::vector<int32_t> floodLast_;  // by reader: the last flood line seen
    std::vector<int32_t> floodInOrder_;  // by reader: flood lines seen in order
    int64_t floodReceived_ = 0, floodComplete_ = 0, floodOrderViolations_ = 0, lastFloodNs_ = 0;
    bool complete_ = false;  // the attack was worked off within the bound
    int64_t malformed_ = 0;
};

}  // namespace quellmark::load
