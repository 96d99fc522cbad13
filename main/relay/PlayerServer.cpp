#include "PlayerServer.h"

#include "PlayerConnection.h"

void PlayerServer::incomingConnection(qintptr descriptor)
{
    emit playerAccepted(new PlayerConnection(int(descriptor), this));
}
