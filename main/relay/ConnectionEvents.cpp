// A player's connection arrives, speaks and goes away; the registry and every player's list
// follow it.
#include "TFMain.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "WireText.h"

using namespace quellmark;

void TFMain::SSockAccept()
{
    while (QTcpSocket *socket = SSock->nextPendingConnection()) {
        setupConnection(socket);
        Clients.registerConnection(socket, socket->peerAddress().toString().toStdString());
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
}

void TFMain::setupConnection(QTcpSocket *socket)
{
    // A chat line must not wait for the acknowledgement of the previous one.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Bounds what Qt takes from the system ahead of us; every read event drains it anyway.
    socket->setReadBufferSize(16 * 1024);

    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { SSockClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { endConnectionLater(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // The peer's close and its reset both arrive as RemoteHostClosedError: an ordinary
        // departure. Anything else is shown to the operator; either way the connection ends.
        if (error != QAbstractSocket::RemoteHostClosedError)
            reportError(QStringLiteral("Asynchroner Socket-Fehler %1").arg(int(error)));
        endConnectionLater(socket);
    });
}

void TFMain::SSockClientRead(QTcpSocket *socket)
{
    if (FindClient(socket) < 0)
        return;
    FrameDecoder &decoder = inbound_[socket];
    while (!ending_.contains(socket)) {
        const qint64 received = socket->read(RecvBuffer.data(), qint64(RecvBuffer.size()));
        if (received <= 0)
            break;  // nothing left; a failed receive ends the connection through errorOccurred
        decoder.feed(std::string_view(RecvBuffer.data(), std::size_t(received)),
                     [&](char letter, std::string_view text) { handleFrame(socket, letter, text); });
    }
}

void TFMain::handleFrame(QTcpSocket *socket, char letter, std::string_view text)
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

void TFMain::endConnectionLater(QTcpSocket *socket)
{
    // Never inside a delivery or a read: the record leaves Clients after the current handler.
    if (ending_.contains(socket))
        return;
    ending_.insert(socket);
    QMetaObject::invokeMethod(
        this, [this, guarded = QPointer<QTcpSocket>(socket)] {
            if (guarded)
                SSockClientDisconnect(guarded);
        },
        Qt::QueuedConnection);
}

// The single way out for a connection; reaching it twice does nothing more.
void TFMain::SSockClientDisconnect(QTcpSocket *socket)
{
    ending_.remove(socket);
    if (!Clients.remove(socket))
        return;
    inbound_.erase(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    RefreshPlayerList();
    SendPlayerList(ToUnnamed | ToNamed, -1);
}

int TFMain::FindClient(QTcpSocket *socket) const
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
