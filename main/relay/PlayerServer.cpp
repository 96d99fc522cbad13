/*
 * Accepts connections from a socket that already listens whenever its notifier fires, and emits
 * each as a new PlayerConnection. When accepting runs out of resources, the notifier is disabled
 * until the single-shot timer enables it again. close undoes listenOn and does nothing when
 * repeated.
 */
#include "PlayerServer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "PlayerConnection.h"
#include "SystemSocket.h"

using namespace quellmark;

PlayerServer::PlayerServer(QObject *parent)
    : QObject(parent)
    , retry_(new QTimer(this))
{
    retry_->setSingleShot(true);
    retry_->setInterval(RetryAfterMs);
    connect(retry_, &QTimer::timeout, this, [this] {
        if (notifier_)
            notifier_->setEnabled(true);
    });
}

PlayerServer::~PlayerServer()
{
    close();
}

void PlayerServer::listenOn(int descriptor)
{
    descriptor_ = descriptor;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PlayerServer::acceptWaiting);
}

quint16 PlayerServer::serverPort() const
{
    return descriptor_ >= 0 ? localPortOf(descriptor_) : 0;
}

void PlayerServer::close()
{
    if (descriptor_ < 0)
        return;
    retry_->stop();
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    delete notifier_;
    notifier_ = nullptr;
    closeDescriptor(descriptor_);
    descriptor_ = -1;
}

void PlayerServer::acceptWaiting()
{
    // Takes every connection waiting now, so that a team joining at once is greeted in one turn.
    QPointer<PlayerServer> alive(this);
    // A slot of playerAccepted may close or delete the server, so both are checked before each
    // accept, alive first because descriptor_ is a member.
    while (alive && descriptor_ >= 0) {
        const AcceptResult accepted = acceptConnection(descriptor_);
        if (accepted.descriptor >= 0) {
            emit playerAccepted(new PlayerConnection(accepted.descriptor, this));
            continue;
        }
        if (accepted.outOfResources) {
            notifier_->setEnabled(false);
            retry_->start();
        }
        return;
    }
}
