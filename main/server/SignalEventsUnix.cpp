// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalEvents.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quellmark {

namespace {

constexpr int Handled[3] = {SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; -1 while no instance is active.
volatile sig_atomic_t handlerFd = -1;

extern "C" void onSignal(int signo)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signo);
    // Non-blocking: with a full buffer the signal is dropped rather than the program stuck.
    [[maybe_unused]] const ssize_t written = ::write(handlerFd, &number, 1);
    errno = savedErrno;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

struct SignalEvents::Private
{
    int fds[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler
    struct sigaction previous[3] = {};
    int installed = 0;  // how many of the three handlers are in place
    QSocketNotifier *notifier = nullptr;
    QString error;

    void install(SignalEvents *events);
    void readPending(SignalEvents *events);
};

SignalEvents::SignalEvents(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->install(this);
}

void SignalEvents::Private::install(SignalEvents *events)
{
    if (handlerFd != -1) {
        error = QStringLiteral("another SignalEvents is active");
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        error = systemError("socketpair");
        fds[0] = fds[1] = -1;
        return;
    }
    handlerFd = fds[1];
    notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, events);
    QObject::connect(notifier, &QSocketNotifier::activated, events, [this, events] { readPending(events); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (; installed < 3; ++installed) {
        if (::sigaction(Handled[installed], &action, &previous[installed]) != 0) {
            error = systemError("sigaction");
            return;
        }
    }
}

SignalEvents::~SignalEvents()
{
    // The previous handling first, so that no handler writes to a closed descriptor.
    while (d->installed > 0) {
        --d->installed;
        ::sigaction(Handled[d->installed], &d->previous[d->installed], nullptr);
    }
    if (d->fds[1] != -1) {
        handlerFd = -1;
        delete d->notifier;
        ::close(d->fds[0]);
        ::close(d->fds[1]);
    }
}

bool SignalEvents::isActive() const
{
    return d->error.isEmpty();
}

QString SignalEvents::errorString() const
{
    return d->error;
}

QString SignalEvents::causeName(int cause)
{
    switch (cause) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(cause);
}

void SignalEvents::Private::readPending(SignalEvents *events)
{
    unsigned char numbers[64];
    // Bounded: what is left after this read wakes the notifier again on the next pass.
    const ssize_t count = ::read(fds[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        if (numbers[i] == SIGHUP)
            emit events->reloadRequested();
        else
            emit events->terminateRequested(numbers[i]);
    }
}

}  // namespace quellmark
