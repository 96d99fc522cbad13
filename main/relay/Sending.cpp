// The sending routines: a frame is assembled once in SendBuffer and written to every connection
// of its audience, in registration order.
#include "TFMain.h"

#include <QTcpSocket>

using namespace quellmark;

bool TFMain::SendToAudience(std::string_view text, int flags, int index)
{
    if (text.empty())
        return true;
    const std::size_t length = assembleFrame(SendBuffer.data(), text.front(), text.substr(1));
    bool allDelivered = true;
    Clients.forEachInAudience(flags, index, [&](const auto &client) {
        allDelivered &= deliver(client.Socket, SendBuffer.data(), qint64(length));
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

// Hands a frame to one connection. What the system cannot take now waits in the socket's queue;
// a connection that cannot take it at all is ended, after the current handler, and the delivery
// goes on to the others.
bool TFMain::deliver(QTcpSocket *socket, const char *frame, qint64 length)
{
    if (ending_.contains(socket))
        return false;
    if (socket->state() != QAbstractSocket::ConnectedState
        || socket->bytesToWrite() + length > SendQueueLimit
        || socket->write(frame, length) != length) {
        endConnectionLater(socket);
        return false;
    }
    // Out at once rather than on the next turn of the event loop.
    socket->flush();
    return true;
}
