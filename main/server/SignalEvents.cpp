// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalEvents.h"

#include <QSocketNotifier>

#include <cerrno>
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

SignalEvents::SignalEvents(QObject *parent)
    : QObject(parent)
{
    install();
}

void SignalEvents::install()
{
    if (handlerFd != -1) {
        error_ = QStringLiteral("another SignalEvents is active");
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) {
        error_ = systemError("socketpair");
        fds_[0] = fds_[1] = -1;
        return;
    }
    handlerFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalEvents::readPending);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (; installed_ < 3; ++installed_) {
        if (::sigaction(Handled[installed_], &action, &previous_[installed_]) != 0) {
            error_ = systemError("sigaction");
            return;
        }
    }
}

SignalEvents::~SignalEvents()
{
    // The previous handling first, so that no handler writes to a closed descriptor.
    while (installed_ > 0) {
        --installed_;
        ::sigaction(Handled[installed_], &previous_[installed_], nullptr);
    }
    if (fds_[1] != -1) {
        handlerFd = -1;
        delete notifier_;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
}

bool SignalEvents::isActive() const
{
    return error_.isEmpty();
}

QString SignalEvents::errorString() const
{
    return error_;
}

void SignalEvents::readPending()
{
    unsigned char numbers[64];
    // Bounded: what is left after this read wakes the notifier again on the next pass.
    const ssize_t count = ::read(fds_[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        if (numbers[i] == SIGHUP)
            emit reloadRequested();
        else
            emit terminateRequested(numbers[i]);
    }
}

}  // namespace quellmark
