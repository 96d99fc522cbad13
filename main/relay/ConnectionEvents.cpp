// SPDX-License-Identifier: GPL-3.0-or-later
// A player's connection arrives, speaks and goes away; the registry and every player's list
// follow it.
#include "TeamRelay.h"

#include "RelayPass.h"

namespace quellmark {

void TeamRelay::SSockAccept(PlayerConnection *socket)
{
    Clients.registerConnection(socket, socket->peerAddress());
    RefreshPlayerList();
    RelayEvent event;
    event.kind = RelayEvent::Kind::Connected;
    event.serial = socket->serial();
    event.address = socket->peerAddress();
    event.port = socket->peerPort();
    emitEvent(std::move(event));

    // The greeting goes to the newcomer alone; the others see it in their lists only when
    // somebody names itself or leaves.
    SendToAudience("w" + welcome_, 0, FindClient(socket));
    SendPlayerList(0, FindClient(socket));
    SendGameStatus(0, FindClient(socket));
    SendToAudience("s" + settings_, 0, FindClient(socket));
    if (!gameHost_.empty())
        SendToAudience("c" + gameHost_, 0, FindClient(socket));
}

void TeamRelay::SSockClientRead(PlayerConnection *socket)
{
    if (FindClient(socket) < 0 || socket->flow.paused)
        return;
    takeTurn(socket);
}

void TeamRelay::handleFrame(PlayerConnection *socket, char letter, std::string_view text)
{
    const int position = FindClient(socket);
    if (position < 0 || socket->isEnding())
        return;
    auto &client = Clients.Clients[std::size_t(position)];
    if (letter == 'm') {
        std::string line;
        line.reserve(1 + client.Name.size() + 1 + text.size());
        line += 'm';
        line += client.Name;
        line += ':';
        line += text;
        SendToAudience(line, ToUnnamed | ToNamed, -1);
        RelayEvent event;
        event.kind = RelayEvent::Kind::Chat;
        event.serial = socket->serial();
        event.name = client.Name;
        event.text = std::string(cutText(std::string_view(line).substr(1), MaxFrameText, utf8_));
        event.cutBytes = line.size() - 1 - event.text.size();
        emitEvent(std::move(event));
    } else if (letter == 'n') {
        RelayEvent event;
        event.kind = RelayEvent::Kind::Named;
        event.serial = socket->serial();
        event.address = socket->peerAddress();
        event.port = socket->peerPort();
        event.previousName = client.Name;
        event.wasUnnamed = client.Unnamed;
        event.name = std::string(text);
        Clients.rename(position, text);
        RefreshPlayerList();
        SendPlayerList(ToUnnamed | ToNamed, -1);
        emitEvent(std::move(event));
    }
}

// The single way out for a connection, run when the pass that ended it ends; reaching it twice
// does nothing more.
void TeamRelay::SSockClientDisconnect(PlayerConnection *socket)
{
    if (FindClient(socket) < 0)
        return;
    reportEnd(socket);
    Clients.remove(socket);
    release(socket);
    RefreshPlayerList();
    SendPlayerList(ToUnnamed | ToNamed, -1);
}

void TeamRelay::RefreshPlayerList()
{
    // Only what fits a frame goes out; the window builds its own lines from Clients.
    playerList_ = Clients.playerListText(utf8_);
    listChanged_ = true;
}

}  // namespace quellmark
