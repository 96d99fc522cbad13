// A player's connection arrives, speaks and goes away; the registry and every player's list
// follow it.
#include "TFMain.h"

#include "PlayerConnection.h"
#include "WireText.h"

using namespace quellmark;

namespace {
// What one read event takes at most before the other players get their turn; the read
// notifier calls again for the rest.
constexpr int MaxReceivesPerEvent = 64;
}  // namespace

void TFMain::SSockAccept(PlayerConnection *socket)
{
    setupConnection(socket);
    Clients.registerConnection(socket, socket->peerAddress());
    RefreshPlayerList();

    // The greeting goes to the newcomer alone; the others see it in their lists only when
    // somebody names itself or leaves.
    SendToAudience("w" + memoToWire(MWelcome), 0, FindClient(socket));
    SendPlayerList(0, FindClient(socket));
    SendGameStatus(0, FindClient(socket));
    SendToAudience("s" + memoToWire(MSettings), 0, FindClient(socket));
    const std::string host = toWire(ENewGameServer->text());
    if (!host.empty())
        SendToAudience("c" + std::string(cutText(host, MaxShortText)), 0, FindClient(socket));
}

void TFMain::setupConnection(PlayerConnection *socket)
{
    connect(socket, &PlayerConnection::readyRead, this, [this, socket] { SSockClientRead(socket); });
    connect(socket, &PlayerConnection::sendFailed, this, [this, socket] { connectionFailed(socket); });
}

// The peer's close or reset is an ordinary departure; any other failure is shown to the
// operator. Either way the connection ends, after the current handler.
void TFMain::connectionFailed(PlayerConnection *socket)
{
    if (socket->error() != 0)
        reportError(QStringLiteral("Asynchroner Socket-Fehler %1").arg(socket->error()));
    endConnectionLater(socket);
}

void TFMain::SSockClientRead(PlayerConnection *socket)
{
    if (FindClient(socket) < 0)
        return;
    FrameDecoder &decoder = inbound_[socket];
    for (int i = 0; i < MaxReceivesPerEvent && !ending_.contains(socket); ++i) {
        const long received = socket->receive(RecvBuffer.data(), long(RecvBuffer.size()));
        if (received < 0) {
            connectionFailed(socket);
            break;
        }
        if (received == 0)
            break;
        decoder.feed(std::string_view(RecvBuffer.data(), std::size_t(received)),
                     [&](char letter, std::string_view text) { handleFrame(socket, letter, text); });
    }
}

void TFMain::handleFrame(PlayerConnection *socket, char letter, std::string_view text)
{
    const int position = FindClient(socket);
    if (position < 0 || ending_.contains(socket))
        return;
    if (letter == 'm') {
        const std::string &name = Clients.Clients[std::size_t(position)].Name;
        std::string line;
        line.reserve(1 + name.size() + 1 + text.size());
        line += 'm';
        line += name;
        line += ':';
        line += text;
        SendToAudience(line, ToUnnamed | ToNamed, -1);
    } else if (letter == 'n') {
        Clients.rename(position, text);
        RefreshPlayerList();
        SendPlayerList(ToUnnamed | ToNamed, -1);
    }
}

void TFMain::endConnectionLater(PlayerConnection *socket)
{
    // Never inside a delivery or a read: the record leaves Clients after the current handler.
    if (ending_.contains(socket))
        return;
    ending_.insert(socket);
    QMetaObject::invokeMethod(
        this, [this, guarded = QPointer<PlayerConnection>(socket)] {
            if (guarded)
                SSockClientDisconnect(guarded);
        },
        Qt::QueuedConnection);
}

// The single way out for a connection; reaching it twice does nothing more.
void TFMain::SSockClientDisconnect(PlayerConnection *socket)
{
    ending_.remove(socket);
    if (!Clients.remove(socket))
        return;
    inbound_.erase(socket);
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
    RefreshPlayerList();
    SendPlayerList(ToUnnamed | ToNamed, -1);
}

int TFMain::FindClient(PlayerConnection *socket) const
{
    return Clients.FindClient(socket);
}

void TFMain::RefreshPlayerList()
{
    std::vector<std::string> lines;
    lines.reserve(Clients.size());
    playerList_.clear();
    for (const auto &client : Clients.Clients) {
        lines.push_back(playerLine(client.Name, client.Address));
        playerList_ += lines.back();
        playerList_ += "\r\n";
    }

    // Rewrite only the rows between the unchanged head and tail: one player joining, naming
    // itself or leaving touches one row, not the whole list of a large team.
    std::size_t head = 0;
    while (head < lines.size() && head < shownLines_.size() && lines[head] == shownLines_[head])
        ++head;
    std::size_t tail = 0;
    while (tail < lines.size() - head && tail < shownLines_.size() - head
           && lines[lines.size() - 1 - tail] == shownLines_[shownLines_.size() - 1 - tail])
        ++tail;
    const int oldMiddle = int(shownLines_.size() - head - tail);
    const int newMiddle = int(lines.size() - head - tail);
    for (int i = 0; i < oldMiddle - newMiddle; ++i)
        delete LBClients->takeItem(int(head));
    for (int i = 0; i < newMiddle; ++i) {
        const QString shown = fromWire(lines[head + std::size_t(i)]);
        if (i < oldMiddle)
            LBClients->item(int(head) + i)->setText(shown);
        else
            LBClients->insertItem(int(head) + i, shown);
    }
    shownLines_ = std::move(lines);
}
