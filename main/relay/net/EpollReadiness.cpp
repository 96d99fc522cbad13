// SPDX-License-Identifier: GPL-3.0-or-later
#include "EpollReadiness.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace quellmark {

namespace {
// Sockets taken per pass at most; level-triggered, so the others come in the next pass.
constexpr int MaxEventsPerPass = 512;
}  // namespace

EpollReadiness::EpollReadiness(PassHandler onPass, QObject *parent)
    : Readiness(parent)
    , onPass_(std::move(onPass))
    , epoll_(::epoll_create1(EPOLL_CLOEXEC))
{
    events_.reserve(MaxEventsPerPass);
    if (epoll_ < 0)
        return;
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EpollReadiness::runPass);
}

EpollReadiness::~EpollReadiness()
{
    delete notifier_;
    if (epoll_ >= 0)
        ::close(epoll_);
}

void EpollReadiness::update(int descriptor, const Watch &watch)
{
    epoll_event event{};
    event.events = (watch.reading ? EPOLLIN : 0u) | (watch.writing ? EPOLLOUT : 0u);
    event.data.ptr = watch.token;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descriptor, &event);
}

void EpollReadiness::add(int descriptor, void *token)
{
    const Watch watch{token, true, false};
    watches_[descriptor] = watch;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = token;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event);
}

void EpollReadiness::remove(int descriptor)
{
    if (watches_.erase(descriptor) > 0)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
}

void EpollReadiness::setReading(int descriptor, bool on)
{
    const auto it = watches_.find(descriptor);
    if (it == watches_.end() || it->second.reading == on)
        return;
    it->second.reading = on;
    update(descriptor, it->second);
}

void EpollReadiness::setWriting(int descriptor, bool on)
{
    const auto it = watches_.find(descriptor);
    if (it == watches_.end() || it->second.writing == on)
        return;
    it->second.writing = on;
    update(descriptor, it->second);
}

void EpollReadiness::runPass()
{
    epoll_event ready[MaxEventsPerPass];
    int count;
    do
        count = ::epoll_wait(epoll_, ready, MaxEventsPerPass, 0);
    while (count < 0 && errno == EINTR);
    if (count <= 0)
        return;
    events_.clear();
    for (int i = 0; i < count; ++i) {
        // A hang-up or an error shows up as readable: the receive then tells what happened.
        const bool readable = ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP);
        const bool writable = ready[i].events & EPOLLOUT;
        events_.push_back(Event{ready[i].data.ptr, readable, writable});
    }
    onPass_(events_.data(), int(events_.size()));
}

}  // namespace quellmark
