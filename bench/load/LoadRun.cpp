// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoadRun.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "Frame.h"
#include "NamingSettle.h"
#include "ProcessReadings.h"

namespace quellmark::load {

namespace {

constexpr int64_t Second = 1000000000;

void put(const char *key, double value)
{
    std::printf("%s=%.6g\n", key, value);
}
// Callers cast int values to int64_t, because a plain int would be ambiguous between this overload
// and the double one. Counts belong here: as a double, 1234567 would print as 1.23457e+06.
void put(const char *key, int64_t value)
{
    std::printf("%s=%lld\n", key, static_cast<long long>(value));
}
void put(const char *key, const std::string &value)
{
    std::printf("%s=%s\n", key, value.c_str());
}

}  // namespace

LoadRun::LoadRun(const LoadOptions &options)
    : options_(options)
    , naming_(std::size_t(options.players))
    , settle_(options.players)
{ }

int LoadRun::run()
{
    pool_ = makeLoopbackPool(
        options_.host, options_.port, options_.players,
        [this](int index, char letter, std::string_view text, int64_t now) { handleFrame(index, letter, text, now); });
    if (!pool_)
        return 3;
    // -1 stands for "not measured"; report leaves out the per-player figures when a reading they
    // need is negative.
    const int64_t rssEmpty = options_.pid ? residentKib(options_.pid) : -1;
    connectPhase();
    const int64_t rssGreeted = options_.pid ? residentKib(options_.pid) : -1;
    int64_t rssIdle = -1;
    // A line is complete only after options_.players deliveries, so with somebody missing the load
    // could not finish. The later phases are then skipped, the report is still printed and the
    // result is 1.
    if (pool_->greeted() == options_.players) {
        namingPhase();
        idlePhase();
        rssIdle = options_.pid ? residentKib(options_.pid) : -1;
        // Read after the idle phase, so the difference covers sending and draining only. 200 ticks
        // at 100 ticks a second over 1000000 deliveries are reported as 2 ms per 1000.
        const int64_t ticksBefore = options_.pid ? cpuTicks(options_.pid) : -1;
        chatPhase();
        drainPhase();
        const int64_t ticksAfter = options_.pid ? cpuTicks(options_.pid) : -1;
        if (ticksBefore >= 0 && ticksAfter >= 0)
            chatCpuTicks_ = ticksAfter - ticksBefore;
    }
    pool_->closeAll();
    int64_t rssAfter = -1;
    if (options_.pid) {
        // Give the server a moment to see everybody leave.
        const int64_t settleUntil = nowNs() + Second;
        while (nowNs() < settleUntil)
            usleep(50000);
        rssAfter = residentKib(options_.pid);
    }
    report(rssEmpty, rssGreeted, rssIdle, rssAfter);
    // Repeats need no test of their own, since a repeated line has seq <= last and raises
    // orderViolations_. Malformed lines are printed but do not change the result.
    const bool clean = pool_->greeted() == options_.players && settled_ == options_.players && pool_->dropped() == 0
        && !chatStalled_ && linesCompleted_ == linesSent_ && orderViolations_ == 0;
    return clean ? 0 : 1;
}

void LoadRun::handleFrame(int index, char letter, std::string_view text, int64_t now)
{
    Naming &p = naming_[std::size_t(index)];
    switch (letter) {
    case 'u':
        if (namingStarted_)
            ++p.listsAfterNaming;
        break;
    case 'm':
        handleChat(index, text, now);
        break;
    default:
        break;
    }
}

void LoadRun::handleChat(int receiver, std::string_view text, int64_t now)
{
    const std::size_t colon = text.find(':');
    // "pK:named": see NamingSettle.
    if (namingStarted_ && colon != std::string_view::npos && NamingSettle::isNamedLine(text.substr(colon + 1))) {
        // Each true adds one to settled_, so seen() has to report a receiver once only. Named
        // lines return here whatever the answer, and so count neither as deliveries nor as
        // malformed.
        if (settle_.seen(receiver)) {
            naming_[std::size_t(receiver)].settled = true;
            ++settled_;
            lastSettledNs_ = now;
        }
        return;
    }
    // "pK:pK SEQ NS": the relay's "Name:" and the line as sent.
    if (colon == std::string_view::npos || colon + 2 >= text.size() || text[colon + 1] != 'p') {
        ++malformedChat_;
        return;
    }
    // Parsing starts behind the 'p' after the colon: "p3:p3 17 5000" gives sender 3, seq 17 and
    // sentNs 5000. The name before the colon is not compared with the sender.
    const char *at = text.data() + colon + 2;
    const char *end = text.data() + text.size();
    int sender = -1;
    int32_t seq = -1;
    int64_t sentNs = 0;
    auto r = std::from_chars(at, end, sender);
    if (r.ec == std::errc() && r.ptr < end && *r.ptr == ' ')
        r = std::from_chars(r.ptr + 1, end, seq);
    if (r.ec == std::errc() && r.ptr < end && *r.ptr == ' ')
        r = std::from_chars(r.ptr + 1, end, sentNs);
    if (r.ec != std::errc() || r.ptr != end || sender < 0 || sender >= options_.players
        || slotOf_[std::size_t(sender)] < 0) {
        ++malformedChat_;
        return;
    }
    const int slot = slotOf_[std::size_t(sender)];
    std::vector<Line> &lines = lines_[std::size_t(slot)];
    // lines holds one record per line sent, so a number not yet sent is refused. A text that ends
    // after the sender leaves seq at -1 and is refused here too.
    if (seq < 0 || std::size_t(seq) >= lines.size()) {
        ++malformedChat_;
        return;
    }
    ++deliveries_;
    lastDeliveryNs_ = now;
    // One row per receiver, one column per sender: with 10 senders, receiver 3 and slot 2 use
    // entry 32. Order is judged per sender, so lines of different senders may interleave freely. A
    // gap is no violation; it shows up as a lost delivery.
    int32_t &last = lastSeq_[std::size_t(receiver) * senderIndex_.size() + std::size_t(slot)];
    if (seq <= last)
        ++orderViolations_;  // a repeat, or a line overtaken by a later one of the same sender
    else
        last = seq;
    // The clamp keeps a negative difference from turning into a huge unsigned value.
    latency_.add(uint64_t(std::max<int64_t>(0, now - sentNs)));
    Line &line = lines[std::size_t(seq)];
    line.lastNs = std::max(line.lastNs, now);
    // Equality, not >=, so that further copies cannot complete the line twice. The sender's own
    // copy is one of the deliveries needed.
    if (++line.deliveries == options_.players) {
        ++linesCompleted_;
        reachAll_.add(uint64_t(std::max<int64_t>(0, line.lastNs - line.sentNs)));
    }
}

void LoadRun::connectPhase()
{
    connectStartNs_ = nowNs();
    const int64_t deadline = connectStartNs_ + secondsToNs(options_.phaseTimeout);
    pool_->connectAll(options_.connectWindow, deadline);
    allGreetedNs_ = nowNs();
}

void LoadRun::namingPhase()
{
    // Set before the first send, because handleChat recognises named lines only while this is
    // true.
    namingStarted_ = true;
    namingStartNs_ = nowNs();
    for (int i = 0; i < options_.players; ++i)
        pool_->send(i, NamingSettle::frames(i));
    const int64_t deadline = namingStartNs_ + secondsToNs(options_.phaseTimeout);
    while (settled_ + pool_->dropped() < options_.players && nowNs() < deadline)
        pool_->pump(deadline);
    // Only players still connected count; -1 remains if there are none.
    minListsAfterNaming_ = -1;
    for (int i = 0; i < options_.players; ++i) {
        const int lists = naming_[std::size_t(i)].listsAfterNaming;
        if (!pool_->gone(i) && (minListsAfterNaming_ < 0 || lists < minListsAfterNaming_))
            minListsAfterNaming_ = lists;
    }
}

void LoadRun::idlePhase()
{
    if (options_.idleSeconds <= 0 || options_.pid == 0)
        return;
    const int64_t ticksBefore = cpuTicks(options_.pid);
    const int64_t start = nowNs();
    const int64_t end = start + secondsToNs(options_.idleSeconds);
    while (nowNs() < end)
        pool_->pump(end);
    const int64_t ticksAfter = cpuTicks(options_.pid);
    // The time really spent is used, as the loop can overrun its end. 25 ticks at 100 ticks a
    // second over 5 s give 5 %.
    const double elapsed = double(nowNs() - start) / double(Second);
    if (ticksBefore >= 0 && ticksAfter >= 0)
        idleCpuPercent_ = 100.0 * double(ticksAfter - ticksBefore) / double(sysconf(_SC_CLK_TCK)) / elapsed;
}

void LoadRun::sendLine(int slot, int64_t now)
{
    std::vector<Line> &lines = lines_[std::size_t(slot)];
    const int index = senderIndex_[std::size_t(slot)];
    Line line;
    line.sentNs = now;
    // The size before the push is the index the record is about to get, so seq leads handleChat
    // straight back to it. Lines of one burst share the same now, so time spent within the burst
    // counts as latency.
    const std::string text =
        "p" + std::to_string(index) + ' ' + std::to_string(lines.size()) + ' ' + std::to_string(now);
    lines.push_back(line);
    ++linesSent_;
    if (firstSendNs_ == 0)
        firstSendNs_ = now;
    pool_->send(index, encodeFrame('m', text));
}

void LoadRun::chatPhase()
{
    const int senders = options_.senders;
    slotOf_.assign(std::size_t(options_.players), -1);
    for (int slot = 0; slot < senders; ++slot) {
        // Spreads the senders evenly: 100 players and 10 senders give 0, 10, ... 90. The indexes
        // are distinct only while senders does not exceed players, which parseLoadOptions
        // enforces.
        const int index = int(int64_t(slot) * options_.players / senders);
        senderIndex_.push_back(index);
        slotOf_[std::size_t(index)] = slot;
    }
    lines_.assign(std::size_t(senders), {});
    lastSeq_.assign(std::size_t(options_.players) * std::size_t(senders), -1);
    // The tables are filled before this return so that, without senders, handleChat finds slot -1
    // and counts a chat line as malformed.
    if (senders == 0)
        return;

    // A bound on what one run can record, whatever the rate.
    constexpr int64_t maxLines = 20000000;
    const int64_t start = nowNs();
    const int64_t end = start + secondsToNs(options_.seconds);
    int64_t next = 0;  // lines sent so far, which also picks the next sender
    for (int64_t now = start; now < end && next < maxLines; now = nowNs()) {
        int64_t wakeAt = end;
        if (options_.rate > 0) {
            const double interval = double(Second) / options_.rate;
            // Catch up on every line due, in slices so that reading goes on.
            for (int burst = 0; burst < 1000 && start + int64_t(double(next) * interval) <= now; ++burst, ++next)
                sendLine(int(next % senders), now);
            wakeAt = std::min(end, start + int64_t(double(next) * interval));
        } else {
            // A line leaves the window once every player has it, so one lost delivery keeps its
            // place taken until the phase ends.
            for (int burst = 0; burst < 1000 && linesSent_ - linesCompleted_ < options_.window; ++burst, ++next)
                sendLine(int(next % senders), now);
        }
        pool_->pump(wakeAt);
    }
    sendEndNs_ = nowNs();
}

void LoadRun::drainPhase()
{
    // Two bounds apply: hardEnd for the whole drain, and quiet since the last delivery seen. Any
    // delivery counts as progress, even if it completes no line. If everything is already
    // complete, the loop never runs and nothing is marked as stalled.
    const int64_t hardEnd = nowNs() + secondsToNs(options_.phaseTimeout);
    const int64_t quiet = secondsToNs(options_.drainSeconds);
    int64_t lastProgress = nowNs();
    int64_t seen = deliveries_;
    for (int64_t now = nowNs(); linesCompleted_ < linesSent_; now = nowNs()) {
        if (deliveries_ != seen) {
            seen = deliveries_;
            lastProgress = now;
        }
        if (now >= hardEnd || now - lastProgress >= quiet) {
            chatStalled_ = true;
            break;
        }
        pool_->pump(std::min(hardEnd, lastProgress + quiet));
    }
}

void LoadRun::report(int64_t rssEmpty, int64_t rssGreeted, int64_t rssIdle, int64_t rssAfter)
{
    const int n = options_.players;
    put("players", int64_t(n));
    put("senders", int64_t(options_.senders));
    put("mode", options_.rate > 0 ? std::string("rate") : std::string("window"));
    if (options_.rate > 0)
        put("rate", options_.rate);
    else
        put("window", int64_t(options_.window));
    put("seconds", options_.seconds);

    const int greeted = pool_->greeted();
    put("greeted", int64_t(greeted));
    put("connect_failures", int64_t(pool_->failed()));
    if (!pool_->firstError().empty())
        put("first_error", pool_->firstError());
    const double connectSeconds = double(allGreetedNs_ - connectStartNs_) / double(Second);
    put("connect_s", connectSeconds);
    put("connects_per_s", connectSeconds > 0 ? greeted / connectSeconds : 0.0);

    put("settled", int64_t(settled_));
    const double settleSeconds = double(lastSettledNs_ - namingStartNs_) / double(Second);
    put("settle_ms", settled_ == n ? settleSeconds * 1e3 : -1.0);
    // Players that joined and named themselves a second: the connects and the settle together.
    put("connect_and_name_per_s",
        settled_ == n && connectSeconds + settleSeconds > 0 ? n / (connectSeconds + settleSeconds) : 0.0);
    put("lists_per_player_min", int64_t(minListsAfterNaming_));
    put("players_dropped", int64_t(pool_->dropped()));

    // Counted line by line so that the two cannot cancel out: with 100 players, one line delivered
    // 98 times and another 101 times give 2 lost and 1 repeated, where expected minus received
    // would show 1.
    int64_t lost = 0, repeated = 0;
    for (const auto &lines : lines_)
        for (const Line &line : lines) {
            lost += std::max(0, n - line.deliveries);
            repeated += std::max(0, line.deliveries - n);
        }
    put("lines_sent", linesSent_);
    put("lines_complete", linesCompleted_);
    put("deliveries_expected", linesSent_ * n);
    put("deliveries_received", deliveries_);
    put("deliveries_lost", lost);
    put("deliveries_repeated", repeated);
    put("order_violations", orderViolations_);
    put("malformed", pool_->malformed() + malformedChat_);
    put("stalled", int64_t(chatStalled_ ? 1 : 0));
    // The sending rate stops at the end of the chat phase, while the delivery rate below runs to
    // the last delivery and so takes in the drain.
    const double sendSeconds = double(sendEndNs_ - firstSendNs_) / double(Second);
    put("lines_per_s", sendSeconds > 0 ? double(linesSent_) / sendSeconds : 0.0);
    const double deliverySeconds = double(lastDeliveryNs_ - firstSendNs_) / double(Second);
    put("deliveries_per_s", deliverySeconds > 0 ? double(deliveries_) / deliverySeconds : 0.0);
    put("latency_p50_us", double(latency_.quantile(0.50)) / 1e3);
    put("latency_p99_us", double(latency_.quantile(0.99)) / 1e3);
    put("latency_max_us", double(latency_.max()) / 1e3);
    put("reach_all_p50_us", double(reachAll_.quantile(0.50)) / 1e3);

    if (options_.pid) {
        put("server_pid", int64_t(options_.pid));
        put("rss_empty_kib", rssEmpty);
        put("rss_greeted_kib", rssGreeted);
        put("rss_idle_kib", rssIdle);
        put("rss_after_kib", rssAfter);
        if (rssEmpty >= 0 && rssGreeted >= 0)
            put("rss_per_player_greeted_bytes", double(rssGreeted - rssEmpty) * 1024.0 / n);
        if (rssEmpty >= 0 && rssIdle >= 0)
            put("rss_per_player_bytes", double(rssIdle - rssEmpty) * 1024.0 / n);
        // The server's cost of one delivery: CPU ms per 1000 deliveries is CPU us per delivery.
        if (chatCpuTicks_ >= 0 && deliveries_ > 0)
            put("cpu_ms_per_1k_deliveries",
                double(chatCpuTicks_) * 1e6 / double(sysconf(_SC_CLK_TCK)) / double(deliveries_));
        if (idleCpuPercent_ >= 0) {
            put("idle_seconds", options_.idleSeconds);
            put("idle_cpu_pct", idleCpuPercent_);
        }
    }
    std::fflush(stdout);
}

}  // namespace quellmark::load
