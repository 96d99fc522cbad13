// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchRun.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "Frame.h"
#include "ProcessReadings.h"

namespace quellmark::load {

namespace {

// Drives a chat load through one pool and judges what comes back. run() connects and names
// everybody, watch() sends on schedule, drain() waits for late lines and report() prints, in that
// order. Frames that arrive go through onFrame to onChat, which sorts them by the letter their
// body starts with. Sending and receiving meet in the vectors of send times: the number in a probe
// or chat line is the index of its send time.
constexpr int64_t Millisecond = 1000000;

void put(const char *key, double value)
{
    std::printf("%s=%.6g\n", key, value);
}
void put(const char *key, int64_t value)
{
    std::printf("%s=%lld\n", key, static_cast<long long>(value));
}

// "PREFIX SEQ..." -> SEQ, or -1.
int32_t sequenceAfter(std::string_view body, std::string_view prefix)
{
    if (body.substr(0, prefix.size()) != prefix)
        return -1;
    int32_t seq = -1;
    // Only the number is read and what follows it is ignored: "h 12 x" gives 12, while "h " or a
    // number too large for int32_t gives -1. A minus sign is accepted, so callers test for a
    // result of at least 0.
    const auto r = std::from_chars(body.data() + prefix.size(), body.data() + body.size(), seq);
    return r.ec == std::errc() ? seq : -1;
}

// "pINDEX" -> INDEX, or -1.
int playerIndex(std::string_view name)
{
    int index = -1;
    if (name.size() < 2 || name[0] != 'p')
        return -1;
    const auto r = std::from_chars(name.data() + 1, name.data() + name.size(), index);
    // The number must fill the rest of the name: "p12" gives 12, "p12x" gives -1.
    return r.ec == std::errc() && r.ptr == name.data() + name.size() ? index : -1;
}

}  // namespace

// The index ranges must not overlap, so there must be fewer senders than players: sender s uses
// connection 1 + s, and the attackers start at watched_. lastSeen_ is a flat table with a row for
// each reader: with 4 senders, reader 2 and sender 3 meet at 2 * 4 + 3 = 11.
WatchRun::WatchRun(const LoadOptions &options)
    : options_(options)
    , watched_(options.players)
    , senders_(options.senders)
    , total_(options.players + options.attackers)
    , settle_(options.players + options.attackers)
    , nextLineNs_(std::size_t(options.senders + options.attackers), 0)
    , lineSentNs_(std::size_t(options.senders))
    , lastSeen_(std::size_t(options.players) * std::size_t(options.senders), -1)
    , attackSent_(std::size_t(options.attackers), 0)
{ }

int WatchRun::run()
{
    // The callback captures this, so the object must stay where it is while the pool lives.
    pool_ = makeLoopbackPool(
        options_.host, options_.port, total_,
        [this](int index, char letter, std::string_view text, int64_t now) { onFrame(index, letter, text, now); });
    if (!pool_)
        return 3;
    pool_->connectAll(options_.connectWindow, nowNs() + secondsToNs(options_.phaseTimeout));
    // If somebody did not get in or settle, no load is sent; report() still prints, and the tests
    // below turn the result into 1.
    if (pool_->greeted() == total_ && nameAll()) {
        watch();
        drain();
    }
    report();
    int watchedDropped = 0;
    for (int i = 0; i < watched_; ++i)
        watchedDropped += pool_->gone(i) ? 1 : 0;
    // allArrived() is asked again because drain() may have stopped at its deadline. Attackers must
    // get in and settle too, but only the drops of watched players are counted here.
    const bool clean = pool_->greeted() == total_ && settled_ == total_ && watchedDropped == 0 && probeLost_ == 0
        && gaps_ == 0 && orderViolations_ == 0 && allArrived();
    return clean ? 0 : 1;
}

void WatchRun::onFrame(int index, char letter, std::string_view text, int64_t now)
{
    if (letter != 'm')
        return;
    // The split is at the first colon, so a body may hold colons of its own but a name may not.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        ++malformed_;
    else
        onChat(index, text.substr(0, colon), text.substr(colon + 1), now);
}

void WatchRun::onChat(int index, std::string_view name, std::string_view body, int64_t now)
{
    if (naming_ && NamingSettle::isNamedLine(body)) {
        if (settle_.seen(index))
            ++settled_;
        return;
    }
    // A probe number that was not sent fails the size test and falls through to the last check,
    // which counts it as malformed.
    if (const int32_t q = sequenceAfter(body, "q "); q >= 0 && std::size_t(q) < probeSentNs_.size()) {
        ++probeDeliveries_[std::size_t(q)];
        // Only the first return to the probe itself sets the time; a repeat, or the copy another
        // player reads, leaves it alone.
        if (index == Probe && probeBackNs_[std::size_t(q)] < 0)
            probeBackNs_[std::size_t(q)] = now;
        return;
    }
    if (const int32_t seq = sequenceAfter(body, "h "); seq >= 0) {
        // Sender s chats as player s + 1, so "p1" is sender 0. The probe's name gives -1 here and
        // is refused, and so is a line number not sent yet, which would index past the send times.
        const int sender = playerIndex(name) - 1;
        if (sender < 0 || sender >= senders_ || std::size_t(seq) >= lineSentNs_[std::size_t(sender)].size()) {
            ++malformed_;
            return;
        }
        if (index >= watched_)
            return;  // an attacker reads too, but is not watched
        ++linesReceived_;
        // Held at 0 because a negative difference would turn into a huge unsigned latency.
        lineLatency_.add(uint64_t(std::max<int64_t>(0, now - lineSentNs_[std::size_t(sender)][std::size_t(seq)])));
        int32_t &last = lastSeen_[std::size_t(index) * std::size_t(senders_) + std::size_t(sender)];
        if (seq <= last) {
            ++orderViolations_;
            return;
        }
        gaps_ += seq - last - 1;
        last = seq;
        return;
    }
    // Attack lines are expected but not measured; any other body that gets this far is malformed.
    if (body.substr(0, 2) != "a ")
        ++malformed_;
}

bool WatchRun::nameAll()
{
    naming_ = true;
    for (int i = 0; i < total_; ++i)
        pool_->send(i, NamingSettle::frames(i));
    const int64_t deadline = nowNs() + secondsToNs(options_.phaseTimeout);
    // Dropped players count towards the end of the wait, or one lost connection could hold it
    // until the deadline. The result counts the settled ones alone.
    while (settled_ + pool_->dropped() < total_ && nowNs() < deadline)
        pool_->pump(deadline);
    naming_ = false;
    return settled_ == total_;
}

void WatchRun::sendDue(int64_t now)
{
    if (!sending_)
        return;
    if (now >= nextProbeNs_) {
        probeSentNs_.push_back(now);
        probeBackNs_.push_back(-1);
        probeDeliveries_.push_back(0);
        pool_->send(Probe, encodeFrame('m', "q " + std::to_string(probeSentNs_.size() - 1)));
        // The next time is planned from the last planned one, so small delays do not lower the
        // rate, and the maximum keeps a stall from being followed by a burst. With a due time of
        // 100 and a gap of 10, sending at 103 plans 110, but sending at 125 plans 125. The senders
        // and attackers below keep their pace in the same way.
        nextProbeNs_ = std::max(nextProbeNs_ + secondsToNs(options_.probeMs / 1e3), now);
    }
    const int64_t lineGap = secondsToNs(1.0 / options_.lineRate);
    for (int s = 0; s < senders_; ++s) {
        int64_t &due = nextLineNs_[std::size_t(s)];
        if (now < due)
            continue;
        std::vector<int64_t> &sent = lineSentNs_[std::size_t(s)];
        // The size before push_back is the number of the new line, so number and index agree.
        pool_->send(1 + s, encodeFrame('m', "h " + std::to_string(sent.size())));
        sent.push_back(now);
        due = std::max(due + lineGap, now);
    }
    const int64_t attackGap = secondsToNs(1.0 / options_.attackRate);
    for (int a = 0; a < options_.attackers; ++a) {
        int64_t &due = nextLineNs_[std::size_t(senders_ + a)];
        if (now < due)
            continue;
        std::string text = "a " + std::to_string(attackSent_[std::size_t(a)]++) + ' ';
        // The larger of the two sizes is taken so that a small attackBytes cannot cut off the
        // line's number.
        text.resize(std::max(text.size(), std::size_t(options_.attackBytes)), 'x');
        pool_->send(watched_ + a, encodeFrame('m', text));
        due = std::max(due + attackGap, now);
    }
}

void WatchRun::sampleRss(int64_t now)
{
    if (options_.pid <= 0 || now < nextRssNs_)
        return;
    // A failed reading is -1 and cannot lower the maximum; if none succeeds, -1 is printed.
    rssMaxKib_ = std::max(rssMaxKib_, residentKib(options_.pid));
    // The loops call this on each turn, so the gap keeps it to about five readings a second.
    nextRssNs_ = now + 200 * Millisecond;
}

void WatchRun::watch()
{
    sending_ = true;
    startNs_ = nowNs();
    nextProbeNs_ = startNs_;
    // The senders' and the attackers' lines spread over their gaps.
    const int64_t lineGap = secondsToNs(1.0 / options_.lineRate);
    // With 4 senders and a gap of 100 ms the first lines fall due at 0, 25, 50 and 75 ms.
    for (int s = 0; s < senders_; ++s)
        nextLineNs_[std::size_t(s)] = startNs_ + lineGap * s / std::max(1, senders_);
    const int64_t attackGap = secondsToNs(1.0 / options_.attackRate);
    for (int a = 0; a < options_.attackers; ++a)
        nextLineNs_[std::size_t(senders_ + a)] = startNs_ + attackGap * a / std::max(1, options_.attackers);
    const int64_t end = startNs_ + secondsToNs(options_.watchSeconds);
    for (int64_t now = nowNs(); now < end; now = nowNs()) {
        sendDue(now);
        sampleRss(now);
        // The near deadline brings the loop back to sendDue() in time for the next due line, even
        // when little arrives.
        pool_->pump(std::min(end, now + Millisecond));
    }
    sending_ = false;
}

// After the watch, the lines under way arrive, or are counted lost.
void WatchRun::drain()
{
    const int64_t deadline = nowNs() + secondsToNs(options_.drainSeconds);
    for (int64_t now = nowNs(); !allArrived() && now < deadline; now = nowNs()) {
        sampleRss(now);
        pool_->pump(std::min(deadline, now + 10 * Millisecond));
    }
    const int64_t end = nowNs();
    for (std::size_t i = 0; i < probeSentNs_.size(); ++i) {
        const int64_t back = probeBackNs_[i];
        if (back < 0)
            ++probeLost_;
        // A line that never came back counts with the time it was waited for.
        probeRtt_.add(uint64_t(std::max<int64_t>(0, (back < 0 ? end : back) - probeSentNs_[i])));
    }
}

// Whether every probe line came back and every sender's last line reached every watched player
// still connected.
bool WatchRun::allArrived() const
{
    for (const int64_t back : probeBackNs_)
        if (back < 0)
            return false;
    for (int r = 0; r < watched_; ++r) {
        if (pool_->gone(r))
            continue;
        // Numbers start at 0, so after 5 lines the last one seen must be 4. Lines skipped on the
        // way do not show here; gaps_ holds those.
        for (int s = 0; s < senders_; ++s)
            if (lastSeen_[std::size_t(r) * std::size_t(senders_) + std::size_t(s)] + 1
                < int32_t(lineSentNs_[std::size_t(s)].size()))
                return false;
    }
    return true;
}

void WatchRun::report()
{
    int watchedDropped = 0, attackersDropped = 0;
    for (int i = 0; i < total_; ++i)
        (i < watched_ ? watchedDropped : attackersDropped) += pool_->gone(i) ? 1 : 0;
    int64_t linesSent = 0, notArrived = 0;
    for (int s = 0; s < senders_; ++s)
        linesSent += int64_t(lineSentNs_[std::size_t(s)].size());
    for (int r = 0; r < watched_; ++r)
        for (int s = 0; s < senders_ && !pool_->gone(r); ++s)
            notArrived += int64_t(lineSentNs_[std::size_t(s)].size()) - 1
                - lastSeen_[std::size_t(r) * std::size_t(senders_) + std::size_t(s)];
    int64_t attackLines = 0;
    for (const int64_t sent : attackSent_)
        attackLines += sent;
    std::printf("scenario=watch\n");
    // players and greeted count the attackers too: every connection of this program.
    put("players", int64_t(total_));
    put("watched", int64_t(watched_));
    put("senders", int64_t(senders_));
    put("attackers", int64_t(options_.attackers));
    put("greeted", int64_t(pool_->greeted()));
    put("connect_failures", int64_t(pool_->failed()));
    if (!pool_->firstError().empty())
        std::printf("first_error=%s\n", pool_->firstError().c_str());
    put("settled", int64_t(settled_));
    put("watch_s", options_.watchSeconds);
    put("probe_lines", int64_t(probeSentNs_.size()));
    put("probe_lost", probeLost_);
    // The histograms hold nanoseconds; dividing by 1e3 gives the microseconds the keys promise.
    put("probe_rtt_p50_us", double(probeRtt_.quantile(0.50)) / 1e3);
    put("probe_rtt_p99_us", double(probeRtt_.quantile(0.99)) / 1e3);
    put("probe_rtt_max_us", double(probeRtt_.max()) / 1e3);
    put("lines_sent", linesSent);
    put("lines_received", linesReceived_);
    put("line_latency_p50_us", double(lineLatency_.quantile(0.50)) / 1e3);
    put("line_latency_p99_us", double(lineLatency_.quantile(0.99)) / 1e3);
    put("line_latency_max_us", double(lineLatency_.max()) / 1e3);
    // Lines missing before the last one a reader got of their sender, and those that had not
    // come when the drain ended: both count as lost here.
    put("lines_lost", gaps_ + notArrived);
    put("order_violations", orderViolations_);
    put("players_dropped", int64_t(watchedDropped));
    put("attack_lines_sent", attackLines);
    put("attackers_dropped", int64_t(attackersDropped));
    put("rss_max_kib", rssMaxKib_);
    put("malformed", malformed_ + pool_->malformed());
    std::fflush(stdout);
}

}  // namespace quellmark::load
