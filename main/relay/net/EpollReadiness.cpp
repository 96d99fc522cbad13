// SPDX-License-Identifier: GPL-3.0-or-later
#include "EpollReadiness.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace quellmark {

EpollReadiness::EpollReadiness(PassHandler onPass, QObject *parent)
    : Readiness(parent)
    , onPass_(std::move(onPass))
    , epoll_(::epoll_create1(EPOLL_CLOEXEC))
{
    events_.reserve(MaxEventsPerPass);
    // Without an epoll set there is nothing to notify about; notifier_ stays null, which the
    // destructor's delete accepts.
    if (epoll_ < 0)
        return;
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EpollReadiness::runPass);
}

EpollReadiness::~EpollReadiness()
{
    // The notifier goes before the descriptor it watches is closed; left to the QObject parent, it
    // would be deleted only after this body.
    delete notifier_;
    if (epoll_ >= 0)
        ::close(epoll_);
}

void EpollReadiness::update(SocketWatch &watch, int operation)
{
    // Builds the mask from the watch's flags, so callers set those first. The watch's address
    // travels with the event and comes back in runPass(), which is why a watch must not move while
    // it is in the set.
    epoll_event event{};
    event.events = (watch.reading ? EPOLLIN : 0u) | (watch.writing ? EPOLLOUT : 0u);
    event.data.ptr = &watch;
    ::epoll_ctl(epoll_, operation, watch.descriptor, &event);
}

void EpollReadiness::add(SocketWatch &watch)
{
    watch.reading = true;
    watch.writing = false;
    update(watch, EPOLL_CTL_ADD);
}

void EpollReadiness::remove(SocketWatch &watch)
{
    // A watch whose descriptor is already NoSocket has nothing to take out of the set, but its
    // flags are still reset.
    if (watch.descriptor != NoSocket)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watch.descriptor, nullptr);
    watch.reading = false;
    watch.writing = false;
}

void EpollReadiness::setReading(SocketWatch &watch, bool on)
{
    // Saves a system call when nothing changes.
    if (watch.reading == on)
        return;
    watch.reading = on;
    update(watch, EPOLL_CTL_MOD);
}

void EpollReadiness::setWriting(SocketWatch &watch, bool on)
{
    if (watch.writing == on)
        return;
    watch.writing = on;
    update(watch, EPOLL_CTL_MOD);
}

void EpollReadiness::runPass()
{
    // The zero timeout keeps the call from blocking the event loop: it only collects what is ready
    // now.
    epoll_event ready[MaxEventsPerPass];
    int count;
    do
        count = ::epoll_wait(epoll_, ready, MaxEventsPerPass, 0);
    while (count < 0 && errno == EINTR);
    if (count <= 0)
        return;
    // Clearing keeps the capacity reserved in the constructor, so a pass of up to MaxEventsPerPass
    // events allocates nothing.
    events_.clear();
    for (int i = 0; i < count; ++i) {
        // A hang-up or an error shows up as readable: the receive then tells what happened.
        const bool readable = ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP);
        const bool writable = ready[i].events & EPOLLOUT;
        events_.push_back(Event{static_cast<SocketWatch *>(ready[i].data.ptr), readable, writable});
    }
    onPass_(events_.data(), int(events_.size()));
}

}  // namespace quellmark
