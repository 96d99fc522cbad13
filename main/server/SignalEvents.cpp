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

SignalEvents::SignalEvents(QObject *parent) : QObject(parent)
{
    install();
}

void SignalEvents::install()
{
    if (handlerFd != -1) {
        m_error = QStringLiteral("another SignalEvents is active");
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) {
        m_error = systemError("socketpair");
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    handlerFd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalEvents::readPending);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (; m_installed < 3; ++m_installed) {
        if (::sigaction(Handled[m_installed], &action, &m_previous[m_installed]) != 0) {
            m_error = systemError("sigaction");
            return;
        }
    }
}

SignalEvents::~SignalEvents()
{
    // The previous handling first, so that no handler writes to a closed descriptor.
    while (m_installed > 0) {
        --m_installed;
        ::sigaction(Handled[m_installed], &m_previous[m_installed], nullptr);
    }
    if (m_fds[1] != -1) {
        handlerFd = -1;
        delete m_notifier;
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
}

bool SignalEvents::isActive() const
{
    return m_error.isEmpty();
}

QString SignalEvents::errorString() const
{
    return m_error;
}

void SignalEvents::readPending()
{
    unsigned char numbers[64];
    // Bounded: what is left after this read wakes the notifier again on the next pass.
    const ssize_t count = ::read(m_fds[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        if (numbers[i] == SIGHUP)
            emit reloadRequested();
        else
            emit terminateRequested(numbers[i]);
    }
}

}  // namespace quellmark
