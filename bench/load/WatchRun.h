// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "LatencyHistogram.h"
#include "LoadOptions.h"
#include "NamingSettle.h"
#include "PlayerPool.h"

namespace quellmark::load {

// Watching the players while others attack: N players and K attackers connect, name themselves
// ("p0" ... ) and settle. Then for T seconds player 0, the probe, sends a line every few
// milliseconds and times its way back; players 1 to S chat at a steady rate, and every one of
// the N checks each sender's lines for order and gaps and times them; the K attackers send long
// lines at their rate. What attacks besides (a crowd of readers behind a narrow link, idle
// connections, control clients, a crowded dump folder) is set up around this program.
class WatchRun
{
public:
    explicit WatchRun(const LoadOptions &options);

    // Runs it and prints key=value lines. Returns 0 when everybody got in, no watched player was
    // dropped and every probe and chat line reached every watched player in order; 1 otherwise;
    // 3 when the host is not one this program talks to.
    int run();

private:
    static constexpr int Probe = 0;

    void onFrame(int index, char letter, std::string_view text, int64_t now);
    void onChat(int index, std::string_view name, std::string_view body, int64_t now);
    bool nameAll();
    void sendDue(int64_t now);
    void watch();
    void drain();
    bool allArrived() const;
    void sampleRss(int64_t now);
    void report();

    LoadOptions options_;
    std::unique_ptr<PlayerPool> pool_;
    int watched_ = 0;  // the probe, the senders and the other readers: N
    int senders_ = 0;
    int total_ = 0;  // N + K

    bool naming_ = false;
    NamingSettle settle_;
    int settled_ = 0;

    bool sending_ = false;
    int64_t startNs_ = 0;
    int64_t nextProbeNs_ = 0;
    std::vector<int64_t> probeSentNs_, probeBackNs_;
    std::vector<int32_t> probeDeliveries_;
    LatencyHistogram probeRtt_;
    int64_t probeLost_ = 0;

    std::vector<int64_t> nextLineNs_;  // by sender, then by attacker
    std::vector<std::vector<int64_t>> lineSentNs_;  // by sender: when each of its lines went
    std::vector<int32_t> lastSeen_;  // by watched reader and sender: the last line seen, -1: none
    LatencyHistogram lineLatency_;
    int64_t linesReceived_ = 0, orderViolations_ = 0, gaps_ = 0;
    std::vector<int64_t> attackSent_;
    int64_t malformed_ = 0;
    int64_t rssMaxKib_ = -1;
    int64_t nextRssNs_ = 0;
};

}  // namespace quellmark::load
