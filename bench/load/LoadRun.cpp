#include "LoadRun.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "ProcessReadings.h"
#include "relay/Frame.h"

namespace quellmark::load {

namespace {

constexpr int64_t Second = 1000000000;

int64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * Second + t.tv_nsec;
}

int64_t toNs(double seconds) { return int64_t(seconds * double(Second)); }

void put(const char *key, double value) { std::printf("%s=%.6g\n", key, value); }
void put(const char *key, int64_t value) { std::printf("%s=%lld\n", key, static_cast<long long>(value)); }
void put(const char *key, const std::string &value) { std::printf("%s=%s\n", key, value.c_str()); }

}  // namespace

LoadRun::LoadRun(const LoadOptions &options)
    : options_(options)
{
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    players_.resize(std::size_t(options_.players));
}

LoadRun::~LoadRun()
{
    for (Player &p : players_)
        if (p.fd >= 0)
            close(p.fd);
    close(epollFd_);
}

bool LoadRun::resolveLoopback()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(options_.host.c_str(), std::to_string(options_.port).c_str(), &hints, &result) != 0)
        return false;
    bool loopback = false;
    // Load stays on this machine: only 127.0.0.0/8 and ::1 are accepted.
    for (addrinfo *a = result; a && !loopback; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            loopback = (ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
        else if (a->ai_family == AF_INET6)
            loopback = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
        if (loopback) {
            std::memcpy(&address_, a->ai_addr, a->ai_addrlen);
            addressLength_ = a->ai_addrlen;
        }
    }
    freeaddrinfo(result);
    return loopback;
}

int LoadRun::run()
{
    if (!resolveLoopback()) {
        std::fprintf(stderr, "quellmark-load: %s is not a loopback address; load stays on this machine\n",
                     options_.host.c_str());
        return 3;
    }
    const int64_t rssEmpty = options_.pid ? residentKib(options_.pid) : -1;
    connectPhase();
    const int64_t rssGreeted = options_.pid ? residentKib(options_.pid) : -1;
    int64_t rssIdle = -1;
    if (greeted_ == options_.players) {
        namingPhase();
        idlePhase();
        rssIdle = options_.pid ? residentKib(options_.pid) : -1;
        const int64_t ticksBefore = options_.pid ? cpuTicks(options_.pid) : -1;
        chatPhase();
        drainPhase();
        const int64_t ticksAfter = options_.pid ? cpuTicks(options_.pid) : -1;
        if (ticksBefore >= 0 && ticksAfter >= 0)
            chatCpuTicks_ = ticksAfter - ticksBefore;
    }
    for (Player &p : players_) {
        if (p.fd >= 0)
            close(p.fd);
        p.fd = -1;
    }
    int64_t rssAfter = -1;
    if (options_.pid) {
        // Give the server a moment to see everybody leave.
        const int64_t settleUntil = nowNs() + Second;
        while (nowNs() < settleUntil)
            usleep(50000);
        rssAfter = residentKib(options_.pid);
    }
    report(rssEmpty, rssGreeted, rssIdle, rssAfter);
    const bool clean = greeted_ == options_.players && settled_ == options_.players && dropped_ == 0
                       && !chatStalled_ && linesCompleted_ == linesSent_ && orderViolations_ == 0;
    return clean ? 0 : 1;
}

void LoadRun::startConnect(int index)
{
    Player &p = players_[std::size_t(index)];
    p.fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (p.fd < 0) {
        if (firstError_.empty())
            firstError_ = std::string("socket: ") + std::strerror(errno);
        p.gone = true;
        ++failed_;
        return;
    }
    const int one = 1;
    setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(p.fd, reinterpret_cast<sockaddr *>(&address_), addressLength_) != 0 && errno != EINPROGRESS) {
        if (firstError_.empty())
            firstError_ = std::string("connect: ") + std::strerror(errno);
        close(p.fd);
        p.fd = -1;
        p.gone = true;
        ++failed_;
        return;
    }
    p.connecting = true;
    ++waitingForGreeting_;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u64 = uint64_t(index);
    p.watchingOut = true;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, p.fd, &event);
}

void LoadRun::pump(int64_t untilNs)
{
    epoll_event events[512];
    const int64_t left = untilNs - nowNs();
    const int timeoutMs = left <= 0 ? 0 : int(std::min<int64_t>((left + 999999) / 1000000, 1000));
    const int n = epoll_wait(epollFd_, events, 512, timeoutMs);
    if (n <= 0)
        return;
    const int64_t now = nowNs();
    for (int i = 0; i < n; ++i)
        onEvent(int(events[i].data.u64), events[i].events, now);
}

void LoadRun::onEvent(int index, uint32_t events, int64_t now)
{
    Player &p = players_[std::size_t(index)];
    if (p.gone)
        return;
    if (p.connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            if (firstError_.empty())
                firstError_ = std::string("connect: ") + std::strerror(error);
            drop(index);
            return;
        }
        p.connecting = false;
        watchOut(index, p.outStart < p.out.size());
    } else if (events & EPOLLOUT) {
        flush(index);
        if (p.gone)
            return;
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        static char buffer[256 * 1024];
        const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
        if (n > 0)
            consume(index, std::string_view(buffer, std::size_t(n)), now);
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            drop(index);
    }
}

void LoadRun::consume(int index, std::string_view bytes, int64_t now)
{
    players_[std::size_t(index)].in.feed(
        bytes, [&](char letter, std::string_view text) { handleFrame(index, letter, text, now); },
        [&](FrameDecoder::Skipped, std::string_view) { ++malformed_; });
}

bool LoadRun::listComplete(std::string_view list) const
{
    if (list.find("(unnamed)") != std::string_view::npos)
        return false;
    int lines = 0;
    for (std::size_t at = list.find("\r\n"); at != std::string_view::npos; at = list.find("\r\n", at + 2))
        ++lines;
    // A list too long for one frame is cut after a whole line: then all that shows is named.
    constexpr std::size_t longestLine = 40;
    return lines == options_.players || list.size() + longestLine > MaxFrameText;
}

void LoadRun::handleFrame(int index, char letter, std::string_view text, int64_t now)
{
    Player &p = players_[std::size_t(index)];
    switch (letter) {
    case 's':
        if (!p.greeted) {
            p.greeted = true;
            ++greeted_;
            --waitingForGreeting_;
        }
        break;
    case 'u':
        if (namingStarted_) {
            ++p.listsAfterNaming;
            if (!p.settled && p.listsAfterNaming >= options_.players && listComplete(text)) {
                p.settled = true;
                ++settled_;
                lastSettledNs_ = now;
            }
        }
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
    // "pK:pK SEQ NS": the relay's "Name:" and the line as sent.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 2 >= text.size() || text[colon + 1] != 'p') {
        ++malformed_;
        return;
    }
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
        ++malformed_;
        return;
    }
    const int slot = slotOf_[std::size_t(sender)];
    std::vector<Line> &lines = lines_[std::size_t(slot)];
    if (seq < 0 || std::size_t(seq) >= lines.size()) {
        ++malformed_;
        return;
    }
    ++deliveries_;
    lastDeliveryNs_ = now;
    int32_t &last = lastSeq_[std::size_t(receiver) * senderIndex_.size() + std::size_t(slot)];
    if (seq <= last)
        ++orderViolations_;  // a repeat, or a line overtaken by a later one of the same sender
    else
        last = seq;
    latency_.add(uint64_t(std::max<int64_t>(0, now - sentNs)));
    Line &line = lines[std::size_t(seq)];
    line.lastNs = std::max(line.lastNs, now);
    if (++line.deliveries == options_.players) {
        ++linesCompleted_;
        reachAll_.add(uint64_t(std::max<int64_t>(0, line.lastNs - line.sentNs)));
    }
}

void LoadRun::sendBytes(int index, std::string_view bytes)
{
    Player &p = players_[std::size_t(index)];
    if (p.gone)
        return;
    if (p.outStart == p.out.size() && !p.connecting) {
        const ssize_t n = send(p.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            drop(index);
            return;
        }
        if (n > 0)
            bytes.remove_prefix(std::size_t(n));
        if (bytes.empty())
            return;
    }
    p.out.append(bytes);
    if (!p.connecting)
        watchOut(index, true);
}

void LoadRun::flush(int index)
{
    Player &p = players_[std::size_t(index)];
    while (p.outStart < p.out.size()) {
        const ssize_t n = send(p.fd, p.out.data() + p.outStart, p.out.size() - p.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno != EINTR) {
                drop(index);
                return;
            }
            continue;
        }
        p.outStart += std::size_t(n);
    }
    p.out.clear();
    p.outStart = 0;
    watchOut(index, false);
}

void LoadRun::watchOut(int index, bool on)
{
    Player &p = players_[std::size_t(index)];
    if (p.watchingOut == on)
        return;
    p.watchingOut = on;
    epoll_event event{};
    event.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.u64 = uint64_t(index);
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, p.fd, &event);
}

void LoadRun::drop(int index)
{
    Player &p = players_[std::size_t(index)];
    if (p.gone)
        return;
    p.gone = true;
    if (p.greeted) {
        ++dropped_;
    } else {
        ++failed_;
        --waitingForGreeting_;
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, p.fd, nullptr);
    close(p.fd);
    p.fd = -1;
}

void LoadRun::connectPhase()
{
    connectStartNs_ = nowNs();
    const int64_t deadline = connectStartNs_ + toNs(options_.phaseTimeout);
    int next = 0;
    while (greeted_ + failed_ < options_.players && nowNs() < deadline) {
        while (next < options_.players && waitingForGreeting_ < options_.connectWindow)
            startConnect(next++);
        pump(deadline);
    }
    allGreetedNs_ = nowNs();
}

void LoadRun::namingPhase()
{
    namingStarted_ = true;
    namingStartNs_ = nowNs();
    for (int i = 0; i < options_.players; ++i)
        sendBytes(i, encodeFrame('n', "p" + std::to_string(i)));
    const int64_t deadline = namingStartNs_ + toNs(options_.phaseTimeout);
    while (settled_ + dropped_ < options_.players && nowNs() < deadline)
        pump(deadline);
    minListsAfterNaming_ = -1;
    for (const Player &p : players_)
        if (!p.gone && (minListsAfterNaming_ < 0 || p.listsAfterNaming < minListsAfterNaming_))
            minListsAfterNaming_ = p.listsAfterNaming;
}

void LoadRun::idlePhase()
{
    if (options_.idleSeconds <= 0 || options_.pid == 0)
        return;
    const int64_t ticksBefore = cpuTicks(options_.pid);
    const int64_t start = nowNs();
    const int64_t end = start + toNs(options_.idleSeconds);
    while (nowNs() < end)
        pump(end);
    const int64_t ticksAfter = cpuTicks(options_.pid);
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
    const std::string text = "p" + std::to_string(index) + ' ' + std::to_string(lines.size()) + ' ' + std::to_string(now);
    lines.push_back(line);
    ++linesSent_;
    if (firstSendNs_ == 0)
        firstSendNs_ = now;
    sendBytes(index, encodeFrame('m', text));
}

void LoadRun::chatPhase()
{
    const int senders = options_.senders;
    slotOf_.assign(std::size_t(options_.players), -1);
    for (int slot = 0; slot < senders; ++slot) {
        const int index = int(int64_t(slot) * options_.players / senders);
        senderIndex_.push_back(index);
        slotOf_[std::size_t(index)] = slot;
    }
    lines_.assign(std::size_t(senders), {});
    lastSeq_.assign(std::size_t(options_.players) * std::size_t(senders), -1);
    if (senders == 0)
        return;

    // A bound on what one run can record, whatever the rate.
    constexpr int64_t maxLines = 20000000;
    const int64_t start = nowNs();
    const int64_t end = start + toNs(options_.seconds);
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
            for (int burst = 0; burst < 1000 && linesSent_ - linesCompleted_ < options_.window; ++burst, ++next)
                sendLine(int(next % senders), now);
        }
        pump(wakeAt);
    }
    sendEndNs_ = nowNs();
}

void LoadRun::drainPhase()
{
    const int64_t hardEnd = nowNs() + toNs(options_.phaseTimeout);
    const int64_t quiet = toNs(options_.drainSeconds);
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
        pump(std::min(hardEnd, lastProgress + quiet));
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

    put("greeted", int64_t(greeted_));
    put("connect_failures", int64_t(failed_));
    if (!firstError_.empty())
        put("first_error", firstError_);
    const double connectSeconds = double(allGreetedNs_ - connectStartNs_) / double(Second);
    put("connect_s", connectSeconds);
    put("connects_per_s", connectSeconds > 0 ? greeted_ / connectSeconds : 0.0);

    put("settled", int64_t(settled_));
    const double settleSeconds = double(lastSettledNs_ - namingStartNs_) / double(Second);
    put("settle_ms", settled_ == n ? settleSeconds * 1e3 : -1.0);
    // Players that joined and named themselves a second: the connects and the settle together.
    put("connect_and_name_per_s", settled_ == n && connectSeconds + settleSeconds > 0
                                      ? n / (connectSeconds + settleSeconds) : 0.0);
    put("lists_per_player_min", int64_t(minListsAfterNaming_));
    put("players_dropped", int64_t(dropped_));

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
    put("malformed", malformed_);
    put("stalled", int64_t(chatStalled_ ? 1 : 0));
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
