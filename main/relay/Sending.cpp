// The sending routines: a frame is assembled once in SendBuffer and written to every connection
// of its audience, in registration order.
#include "TFMain.h"

#include "PlayerConnection.h"

using namespace quellmark;

bool TFMain::SendToAudience(std::string_view text, int flags, int index)
{
    if (text.empty())
        return true;
    const std::size_t length = assembleFrame(SendBuffer.data(), text.front(), text.substr(1));
    bool allDelivered = true;
    Clients.forEachInAudience(flags, index, [&](const auto &client) {
        allDelivered &= deliver(client.Socket, SendBuffer.data(), length);
    });
    return allDelivered;
}

bool TFMain::SendPlayerList(int flags, int index)
{
    std::string text = "u";
    text += cutPlayerList(playerList_);
    return SendToAudience(text, flags, index);
}

bool TFMain::SendGameStatus(int flags, int index)
{
    // The wording is the protocol's own text, not the buttons' captions.
    std::string_view status = "g1Looking for new game host";
    if (RBWaiting->isChecked())
        status = "g2Waiting for players to connect";
    else if (RBRunning->isChecked())
        status = "g3Running";
    return SendToAudience(status, flags, index);
}

// Hands a frame to one connection. What the system cannot take now waits in the connection's
// queue; a connection that cannot take it at all is ended, after the current handler, and the
// delivery goes on to the others.
bool TFMain::deliver(PlayerConnection *socket, const char *frame, std::size_t length)
{
    if (ending_.contains(socket))
        return false;
    if (!socket->send(frame, length)) {
        connectionFailed(socket);
        return false;
    }
    return true;
}
