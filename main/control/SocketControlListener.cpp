// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketControlListener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "PeerCredentials.h"
#include "SocketControlChannel.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// After running out of descriptors, accepting waits this long rather than spinning.
constexpr int AcceptPauseMs = 1000;

}  // namespace

std::unique_ptr<ControlListener> ControlListener::create()
{
    return std::make_unique<SocketControlListener>();
}

SocketControlListener::SocketControlListener() = default;

// The notifier has to go here, while file_ still exists: members are destroyed before QObject
// deletes its children.
SocketControlListener::~SocketControlListener()
{
    close();
}

ControlPlace SocketControlListener::placeFor(const ServerOptions &options, bool headless) const
{
    return controlPlace(options, headless, qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

bool SocketControlListener::open(const ControlPlace &place)
{
    // Without this a second open would overwrite the pointer and leave the old notifier, still a
    // child of this object, watching.
    close();
    if (!file_.open(place))
        return false;
    acceptNotifier_ = new QSocketNotifier(file_.descriptor(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &ControlListener::pending);
    return true;
}

void SocketControlListener::close()
{
    // The notifier goes before the descriptor is closed, so that it never watches a closed or
    // reused number. The null pointer makes a repeated close harmless and is what the timer in
    // accept checks.
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    file_.close();
}

QString SocketControlListener::access() const
{
    // The mode is shown in octal with four digits: 432 gives "660", then "0660".
    return QStringLiteral("mode %1, group %2")
        .arg(QString::number(file_.mode(), 8).rightJustified(4, QLatin1Char('0')), file_.groupName());
}

ControlListener::Client SocketControlListener::accept()
{
    for (;;) {
        // On Linux an accepted socket does not inherit the non-blocking flag, and the channel
        // requires it. Close-on-exec is set in the same call, leaving no gap in which a started
        // process could inherit the socket.
        const int descriptor = ::accept4(file_.descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            Client client;
            client.peer = peerOfConnection(descriptor, file_.group(), ::geteuid());
            client.channel = std::make_unique<SocketControlChannel>(descriptor);
            return client;
        }
        // A signal, or a client that gave up while queued, says nothing about the next client, so
        // the loop tries again.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The waiting client stays queued; taking it again at once would only fail again.
            acceptNotifier_->setEnabled(false);
            // With this as context the timer dies with the listener; the pointer check covers a
            // close during the pause.
            QTimer::singleShot(AcceptPauseMs, this, [this] {
                if (acceptNotifier_)
                    acceptNotifier_->setEnabled(true);
            });
        }
        // An empty Client stands for an empty queue as well as for a failure.
        return {};
    }
}

std::string SocketControlListener::whoMayOperate() const
{
    return "root, the server's user and members of group " + utf8(file_.groupName());
}

QString SocketControlListener::refusalReason() const
{
    return QStringLiteral("not root, the server's user, or a member of group %1").arg(file_.groupName());
}

}  // namespace quellmark
