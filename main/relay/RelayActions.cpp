// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator (or the console dump monitor) makes the relay send: each call is a pass of
// its own, so its frames are written before it returns.
#include "TeamRelay.h"

#include "RelayPass.h"

namespace quellmark {

void TeamRelay::setGreetingHost(std::string_view host)
{
    // This is the one place the relay cuts the game host; the window's cut warning asks
    // cutGameHost too.
    gameHost_ = std::string(cutGameHost(host, utf8_));
}

void TeamRelay::announceGameHost(std::string_view host, const QString &source)
{
    Pass pass(*this);
    setGreetingHost(host);
    SendToAudience("c" + gameHost_, ToNamed, -1);
    RelayEvent event;
    event.kind = RelayEvent::Kind::HostSet;
    event.text = gameHost_;
    event.cutBytes = host.size() - gameHost_.size();
    event.source = source;
    emitEvent(std::move(event));
    emit gameHostAnnounced(gameHost_, source);
    // Switching to "Running" sends the status when it was not running before; it then goes out
    // once more, so the players hear "Running" twice or, if it was already on, once.
    setGameStatus(GameStatus::Running);
    SendGameStatus(ToUnnamed | ToNamed, -1);
}

void TeamRelay::setGameStatus(GameStatus status)
{
    if (status == status_)
        return;
    Pass pass(*this);
    status_ = status;
    SendGameStatus(ToUnnamed | ToNamed, -1);
    RelayEvent event;
    event.kind = RelayEvent::Kind::StatusChanged;
    event.status = status;
    emitEvent(std::move(event));
    emit gameStatusChanged(status);
}

void TeamRelay::publishSettings(std::string text)
{
    Pass pass(*this);
    settings_ = std::move(text);
    SendToAudience("s" + settings_, ToUnnamed | ToNamed, -1);
    RelayEvent event;
    event.kind = RelayEvent::Kind::SettingsSent;
    event.text = std::string(cutText(settings_, MaxFrameText, utf8_));
    event.cutBytes = settings_.size() - event.text.size();
    emitEvent(std::move(event));
}

bool TeamRelay::broadcast(std::string_view text)
{
    // Whether the line reached everybody is known only once it is written, when the pass ends.
    const quint64 endsBefore = endsQueued_;
    bool delivered;
    {
        Pass pass(*this);
        const std::string_view line = cutText(text, MaxShortText, utf8_);
        delivered = SendToAudience("m" + std::string(line), ToUnnamed | ToNamed, -1);
        RelayEvent event;
        event.kind = RelayEvent::Kind::Broadcast;
        event.text = std::string(line);
        event.cutBytes = text.size() - line.size();
        emitEvent(std::move(event));
    }
    return delivered && endsQueued_ == endsBefore;
}

void TeamRelay::disconnectPlayer(PlayerConnection *socket)
{
    if (FindClient(socket) < 0)
        return;
    Pass pass(*this);
    endConnection(socket, PlayerConnection::EndReason::Disconnected);
}

}  // namespace quellmark
