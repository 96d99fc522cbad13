// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdversaryRun.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "Frame.h"

namespace quellmark::load {

namespace {

constexpr int64_t Second = 1000000000;
constexpr std::string_view FinalLine = "storm end";
// Flood lines are "f SEQ " padded to this many bytes: a short line typed in a hurry.
constexpr std::size_t FloodLineBytes = 32;
// A bound on what one run records, whatever the relay's speed.
constexpr std::size_t MaxFloodLines = 20000000;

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
    const auto r = std::from_chars(body.data() + prefix.size(), body.data() + body.size(), seq);
    return r.ec == std::errc() ? seq : -1;
}

}  // namespace

AdversaryRun::AdversaryRun(const LoadOptions &options)
    : options_(options)
    , n_(options.players)
    , lists_(std::size_t(n_), 0)
    , settle_(n_)
    , gotFinal_(std::size_t(n_), 0)
    , floodLast_(std::size_t(n_), -1)
    , floodInOrder_(std::size_t(n_), 0)
{ }

AdversaryRun::~AdversaryRun() = default;

int AdversaryRun::run()
{
    pool_ = makeLoopbackPool(
        options_.host, options_.port, n_,
        [this](int index, char letter, std::string_view text, int64_t now) { onFrame(index, letter, text, now); });
    if (!pool_)
        return 3;
    pool_->connectAll(options_.connectWindow, nowNs() + secondsToNs(options_.phaseTimeout));
    if (pool_->greeted() == n_ && nameAll()) {
        if (options_.scenario == "storm")
            storm();
        else
            flood();
        drainProbe();
    }
    report();
    const bool clean = pool_->greeted() == n_ && settled_ == n_ && pool_->dropped() == 0 && probeLost_ == 0
        && probeDeliveriesLost() == 0 && complete_ && finalsWrongName_ == 0 && floodLost() == 0
        && floodOrderViolations_ == 0;
    return clean ? 0 : 1;
}

void AdversaryRun::onFrame(int index, char letter, std::string_view text, int64_t now)
{
    if (letter == 'u') {
        onList(index, text, now);
    } else if (letter == 'm') {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            ++malformed_;
        else
            onChat(index, text.substr(0, colon), text.substr(colon + 1), now);
    }
}

void AdversaryRun::onList(int index, std::string_view, int64_t)
{
    ++lists_[std::size_t(index)];
}

void AdversaryRun::onChat(int index, std::string_view name, std::string_view body, int64_t now)
{
    if (naming_ && NamingSettle::isNamedLine(body)) {
        if (settle_.seen(index))
            ++settled_;
        return;
    }
    if (const int32_t seq = sequenceAfter(body, "f "); seq >= 0 && std::size_t(seq) < floodDeliveries_.size()) {
        ++floodReceived_;
        if (++floodDeliveries_[std::size_t(seq)] == n_)
            ++floodComplete_;
        int32_t &last = floodLast_[std::size_t(index)];
        if (seq <= last) {
            ++floodOrderViolations_;
        } else {
            last = seq;
            ++floodInOrder_[std::size_t(index)];
        }
        lastFloodNs_ = now;
    } else if (const int32_t q = sequenceAfter(body, "q "); q >= 0 && std::size_t(q) < probeSentNs_.size()) {
        ++probeDeliveries_[std::size_t(q)];
        if (index == Probe && probeBackNs_[std::size_t(q)] < 0)
            probeBackNs_[std::size_t(q)] = now;
    } else if (body == FinalLine && !gotFinal_[std::size_t(index)]) {
        gotFinal_[std::size_t(index)] = 1;
        ++finals_;
        if (std::string(name) + ':' + std::string(body) != stormFinal_)
            ++finalsWrongName_;
        lastFinalNs_ = now;
    } else {
        ++malformed_;
    }
}

bool AdversaryRun::nameAll()
{
    naming_ = true;
    std::fill(lists_.begin(), lists_.end(), 0);
    for (int i = 0; i < n_; ++i)
        pool_->send(i, NamingSettle::frames(i));
    runUntil([this] { return settled_ + pool_->dropped() >= n_; }, nowNs() + secondsToNs(options_.phaseTimeout));
    naming_ = false;
    return settled_ == n_;
}

void AdversaryRun::sendDueProbes(int64_t now)
{
    if (!probing_ || now < nextProbeNs_)
        return;
    const std::string text = "q " + std::to_string(probeSentNs_.size());
    probeSentNs_.push_back(now);
    probeBackNs_.push_back(-1);
    probeDeliveries_.push_back(0);
    pool_->send(Probe, encodeFrame('m', text));
    // On time from the start; after a stall of this program, one line and then on time again.
    nextProbeNs_ = std::max(nextProbeNs_ + secondsToNs(options_.probeMs / 1e3), now);
}

void AdversaryRun::runUntil(const std::function<bool()> &done, int64_t deadlineNs)
{
    for (int64_t now = nowNs(); !done() && now < deadlineNs; now = nowNs()) {
        sendDueProbes(now);
        pool_->pump(probing_ ? std::min(deadlineNs, nextProbeNs_) : deadlineNs);
    }
}

bool AdversaryRun::everyoneHas(int64_t count) const
{
    return count + pool_->dropped() >= n_;
}

void AdversaryRun::storm()
{
    const int k = options_.stormNames;
    std::string burst;
    for (int i = 0; i < k; ++i)
        burst += encodeFrame('n', "s" + std::to_string(i));
    burst += encodeFrame('m', FinalLine);
    stormFinal_ = "s" + std::to_string(k - 1) + ':' + std::string(FinalLine);
    std::fill(lists_.begin(), lists_.end(), 0);

    probing_ = true;
    attackStartNs_ = nowNs();
    nextProbeNs_ = attackStartNs_;
    pool_->send(Adversary, burst);
    // The server may end the storm's writer as a flooder before its final line: then the storm
    // is over when it is gone.
    runUntil([this] { return everyoneHas(finals_) || pool_->gone(Adversary); },
             attackStartNs_ + secondsToNs(options_.phaseTimeout));
    attackEndNs_ = nowNs();
    probing_ = false;
    complete_ = finals_ == n_;
}

void AdversaryRun::sendFloodChunk()
{
    std::string chunk;
    for (int i = 0; i < 512 && floodDeliveries_.size() < MaxFloodLines; ++i) {
        std::string text = "f " + std::to_string(floodDeliveries_.size()) + ' ';
        text.resize(std::max(text.size(), FloodLineBytes), 'f');
        chunk += encodeFrame('m', text);
        floodDeliveries_.push_back(0);
    }
    pool_->send(Adversary, chunk);
}

void AdversaryRun::flood()
{
    probing_ = true;
    attackStartNs_ = nowNs();
    nextProbeNs_ = attackStartNs_;
    const int64_t floodEnd = attackStartNs_ + secondsToNs(options_.floodSeconds);
    // Whenever the flooder's socket has taken everything, more; a few chunks at a time so that
    // reading goes on.
    for (int64_t now = nowNs(); now < floodEnd && !pool_->gone(Adversary); now = nowNs()) {
        for (int i = 0; i < 16 && !pool_->hasUnsent(Adversary) && floodDeliveries_.size() < MaxFloodLines; ++i)
            sendFloodChunk();
        sendDueProbes(now);
        pool_->pump(std::min(floodEnd, nextProbeNs_));
    }
    // What the flooder wrote is still being relayed: the probe goes on until it is through.
    const int64_t hardEnd = nowNs() + secondsToNs(options_.phaseTimeout);
    int64_t seen = -1, lastProgress = nowNs();
    runUntil(
        [&] {
            if (floodReceived_ != seen) {
                seen = floodReceived_;
                lastProgress = nowNs();
            }
            // Nothing more for a while: what is missing is not coming.
            return floodComplete_ == int64_t(floodDeliveries_.size())
                || nowNs() - lastProgress >= secondsToNs(options_.drainSeconds);
        },
        hardEnd);
    complete_ = floodComplete_ == int64_t(floodDeliveries_.size());
    attackEndNs_ = nowNs();
    probing_ = false;
}

// After the attack: the probe lines still under way come back, or are counted lost.
void AdversaryRun::drainProbe()
{
    const auto allBack = [this] {
        for (std::size_t i = 0; i < probeSentNs_.size(); ++i)
            if (probeBackNs_[i] < 0 || !everyoneHas(probeDeliveries_[i]))
                return false;
        return true;
    };
    runUntil(allBack, nowNs() + secondsToNs(options_.drainSeconds));
    const int64_t end = nowNs();
    for (std::size_t i = 0; i < probeSentNs_.size(); ++i) {
        const int64_t back = probeBackNs_[i];
        if (back < 0)
            ++probeLost_;
        // A line that never came back counts with the time it was waited for.
        probeRtt_.add(uint64_t(std::max<int64_t>(0, (back < 0 ? end : back) - probeSentNs_[i])));
    }
}

}  // namespace quellmark::load

namespace quellmark::load {

void AdversaryRun::report()
{
    put("players", int64_t(n_));
    std::printf("scenario=%s\n", options_.scenario.c_str());
    put("greeted", int64_t(pool_->greeted()));
    put("connect_failures", int64_t(pool_->failed()));
    if (!pool_->firstError().empty())
        std::printf("first_error=%s\n", pool_->firstError().c_str());
    put("settled", int64_t(settled_));
    put("players_dropped", int64_t(pool_->dropped()));
    // The same without the storm's or the flood's writer, which the server may end on purpose.
    put("readers_dropped", int64_t(pool_->dropped() - (pool_->gone(Adversary) ? 1 : 0)));
    put("attack_s", attackEndNs_ > attackStartNs_ ? double(attackEndNs_ - attackStartNs_) / double(Second) : 0.0);

    put("probe_lines", int64_t(probeSentNs_.size()));
    put("probe_lost", probeLost_);
    put("probe_deliveries_lost", probeDeliveriesLost());
    put("probe_rtt_p50_us", double(probeRtt_.quantile(0.50)) / 1e3);
    put("probe_rtt_p99_us", double(probeRtt_.quantile(0.99)) / 1e3);
    put("probe_rtt_max_us", double(probeRtt_.max()) / 1e3);
    if (options_.scenario == "storm")
        reportStorm();
    else
        reportFlood();
    put("malformed", malformed_ + pool_->malformed());
    // 1 when the attack was worked off within the bound: the final line or every flood line
    // reached every player.
    put("complete", int64_t(complete_ ? 1 : 0));
    std::fflush(stdout);
}

int64_t AdversaryRun::probeDeliveriesLost() const
{
    int64_t lost = 0;
    for (const int32_t deliveries : probeDeliveries_)
        lost += std::max(0, n_ - deliveries);
    return lost;
}

// Each reader gets one sender's lines in order: a line missing before the last one a reader got
// is lost to it.
int64_t AdversaryRun::floodLost() const
{
    int64_t lost = 0;
    for (int i = 0; i < n_; ++i)
        lost += int64_t(floodLast_[std::size_t(i)]) + 1 - floodInOrder_[std::size_t(i)];
    return lost;
}

void AdversaryRun::reportStorm() const
{
    put("storm_names", int64_t(options_.stormNames));
    // From the write until the final line reached every player still there; -1 if it did not.
    put("storm_s", everyoneHas(finals_) && finals_ > 0 ? double(lastFinalNs_ - attackStartNs_) / double(Second) : -1.0);
    put("final_lost", int64_t(n_ - finals_));
    put("final_wrong_name", int64_t(finalsWrongName_));
    // 1 when the server ended the storm's writer (as a flooder) before it was done.
    put("storm_writer_ended", int64_t(pool_->gone(Adversary) ? 1 : 0));
    put("storm_ended_s", double(attackEndNs_ - attackStartNs_) / double(Second));
    // The lists one player got during the storm, fewest over the players: K when none was lost.
    put("storm_lists_min", int64_t(*std::min_element(lists_.begin(), lists_.end())));
}

void AdversaryRun::reportFlood() const
{
    // Lines after the last one a reader got were still on their way when the drain ended
    // (written, but not yet read by the relay, or not yet relayed): pending, not lost.
    const int64_t lost = floodLost();
    int32_t behindMost = int32_t(floodDeliveries_.size()) - 1;
    for (int i = 0; i < n_; ++i)
        if (!pool_->gone(i))
            behindMost = std::min(behindMost, floodLast_[std::size_t(i)]);
    const int64_t written = int64_t(floodDeliveries_.size());
    const bool drained = floodComplete_ == written;
    put("flood_seconds", options_.floodSeconds);
    put("flood_lines_written", written);
    put("flood_lines_complete", floodComplete_);
    put("flood_lines_pending", written - 1 - int64_t(behindMost));
    put("flood_deliveries_lost", lost);
    put("flood_order_violations", floodOrderViolations_);
    const double relaySeconds = double(lastFloodNs_ - attackStartNs_) / double(Second);
    put("flood_lines_per_s", relaySeconds > 0 ? double(floodComplete_) / relaySeconds : 0.0);
    // How long the relay went on with the flood after the flooder stopped writing; -1 when the
    // drain ran out of time first.
    put("flood_drain_s", drained ? std::max(0.0, relaySeconds - options_.floodSeconds) : -1.0);
    // Lines of anybody that some reader never got: the flood's and the probe's.
    put("lines_lost", lost + probeDeliveriesLost());
}

}  // namespace quellmark::load
