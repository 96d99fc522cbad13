// SPDX-License-Identifier: GPL-3.0-or-later
#include "TeamRelay.h"

#include "SystemSocket.h"

namespace quellmark {

TeamRelay::TeamRelay(QObject *parent, Readiness::Kind readiness)
    : QObject(parent)
    , readiness_(Readiness::create(
          readiness, [this](const Readiness::Event *events, int count) { intake_.handlePass(events, count); }))
    , passes_([this] { endPass(); }, [this] { passEnded(); })
    , outbox_(*readiness_, policy_, passes_)
    , intake_(*readiness_, outbox_, policy_, passes_, Clients, *this, this)
    , gate_(new Gatekeeper(*readiness_, this))
{
    connect(gate_, &Gatekeeper::refused, this, &TeamRelay::relayEvent);
    RefreshPlayerList();
    listChanged_ = false;
}

TeamRelay::~TeamRelay()
{
    // No disconnect handling and nothing sent: the connections just close.
    for (Player *player : Clients.Clients) {
        readiness_->remove(player->watch);
        delete player;
    }
    Clients.Clients.clear();
}

bool TeamRelay::listen(quint16 port, const std::string &address)
{
    if (!intake_.listen(port, address, startError_))
        return false;
    RelayEvent event;
    event.kind = RelayEvent::Kind::Listening;
    event.port = serverPort();
    emit relayEvent(event);
    return true;
}

void TeamRelay::setWelcomeText(std::string text)
{
    if (text == welcome_)
        return;
    welcome_ = std::move(text);
    emit textsChanged();
}

void TeamRelay::setSettingsText(std::string text)
{
    if (text == settings_)
        return;
    settings_ = std::move(text);
    emit textsChanged();
}

void TeamRelay::setGreetingHost(std::string_view host)
{
    // This is the one place the relay cuts the game host; the window's cut warning asks
    // cutGameHost too.
    gameHost_ = std::string(cutGameHost(host, utf8_));
}

std::vector<PlayerView> TeamRelay::players() const
{
    std::vector<PlayerView> views;
    views.reserve(Clients.size());
    for (const Player *player : Clients.Clients)
        views.emplace_back(*player);
    return views;
}

// --- Connection events ---

void TeamRelay::SSockAccept(Player *player)
{
    if (!gate_->admits(player, Clients, utf8_))
        return;
    Clients.registerConnection(player);
    RefreshPlayerList();
    emit relayEvent(player->eventAbout(RelayEvent::Kind::Connected));

    // The greeting goes to the newcomer alone; the others see it in their lists only when
    // somebody names itself or leaves.
    SendToAudience("w" + welcome_, 0, FindClient(player));
    SendPlayerList(0, FindClient(player));
    SendGameStatus(0, FindClient(player));
    SendToAudience("s" + settings_, 0, FindClient(player));
    if (!gameHost_.empty())
        SendToAudience("c" + gameHost_, 0, FindClient(player));
}

void TeamRelay::SSockClientRead(Player &player, char letter, std::string_view text)
{
    if (FindClient(&player) < 0 || player.isEnding())
        return;
    if (letter == 'm') {
        // The sender check: a CR LF in the name or the text must not start a line that seems to
        // come from another player or from the operator.
        std::string line;
        line.reserve(1 + player.Name.size() + 1 + text.size());
        line += 'm';
        appendBlanked(line, player.Name);
        line += ':';
        appendBlanked(line, text);
        // A muted player's line reaches it alone, as every line reaches its sender.
        SendToAudience(line, player.muted ? 0 : ToUnnamed | ToNamed, player.muted ? FindClient(&player) : -1);
        RelayEvent event;
        event.kind = RelayEvent::Kind::Chat;
        event.serial = player.serial();
        event.name = player.Name;
        event.muted = player.muted;
        event.text = std::string(cutText(std::string_view(line).substr(1), MaxFrameText, utf8_));
        event.cutBytes = line.size() - 1 - event.text.size();
        emit relayEvent(event);
    } else if (letter == 'n' && player.muted) {
        RelayEvent event = player.eventAbout(RelayEvent::Kind::NameNotTaken);
        event.name = std::string(text);
        emit relayEvent(event);
    } else if (letter == 'n') {
        RelayEvent event = player.eventAbout(RelayEvent::Kind::Named);
        event.previousName = player.Name;
        event.wasUnnamed = player.Unnamed;
        event.name = std::string(text);
        Clients.rename(&player, text);
        RefreshPlayerList();
        SendPlayerList(ToUnnamed | ToNamed, -1);
        emit relayEvent(event);
    }
}

// The single way out for a connection, run when the pass that ended it ends; reaching it twice
// does nothing more.
void TeamRelay::SSockClientDisconnect(Player &player)
{
    if (FindClient(&player) < 0)
        return;
    reportEnd(player);
    Clients.remove(&player);
    release(player);
    RefreshPlayerList();
    SendPlayerList(ToUnnamed | ToNamed, -1);
}

void TeamRelay::playerSlowed(Player &player)
{
    RelayEvent event = player.eventAbout(RelayEvent::Kind::Slowed);
    event.name = player.Name;
    emit relayEvent(event);
}

void TeamRelay::descriptorsRanOut(std::size_t connections)
{
    RelayEvent event;
    event.kind = RelayEvent::Kind::OutOfDescriptors;
    event.count = connections;
    emit relayEvent(event);
}

void TeamRelay::RefreshPlayerList()
{
    // Only what fits a frame goes out; the faces build their own lines from the players.
    playerList_ = Clients.playerListText(utf8_);
    listChanged_ = true;
}

// --- Sending routines: a frame is assembled once in SendBuffer, held once as a shared frame,
// and appended to the queue of every connection of its audience, in registration order ---

bool TeamRelay::SendToAudience(std::string_view text, int flags, int index)
{
    if (text.empty())
        return true;
    Passes::Pass pass(passes_);
    const std::size_t length = assembleFrame(SendBuffer.data(), text.front(), text.substr(1), utf8_);
    const SharedFrame frame = SharedFrame::copyOf(SendBuffer.data(), length);
    const FrameKind kind = frameKindOf(text.front());
    bool allDelivered = true;
    Clients.forEachInAudience(flags, index,
                              [&](Player &player) { allDelivered &= outbox_.deliver(player, frame, kind); });
    return allDelivered;
}

bool TeamRelay::SendPlayerList(int flags, int index)
{
    return SendToAudience("u" + playerList_, flags, index);
}

bool TeamRelay::SendGameStatus(int flags, int index)
{
    std::string text = "g";
    text += char('0' + int(status_));
    text += gameStatusText(status_);
    return SendToAudience(text, flags, index);
}

// --- What the operator (or the console dump monitor) makes the relay send: each call is a pass
// of its own, so its frames are written before it returns ---

void TeamRelay::announceGameHost(std::string_view host, const QString &source)
{
    Passes::Pass pass(passes_);
    setGreetingHost(host);
    SendToAudience("c" + gameHost_, ToNamed, -1);
    RelayEvent event;
    event.kind = RelayEvent::Kind::HostSet;
    event.text = gameHost_;
    event.cutBytes = host.size() - gameHost_.size();
    event.source = source;
    emit relayEvent(event);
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
    Passes::Pass pass(passes_);
    status_ = status;
    SendGameStatus(ToUnnamed | ToNamed, -1);
    RelayEvent event;
    event.kind = RelayEvent::Kind::StatusChanged;
    event.status = status;
    emit relayEvent(event);
    emit gameStatusChanged(status);
}

void TeamRelay::publishSettings(std::string text)
{
    Passes::Pass pass(passes_);
    const bool changed = text != settings_;
    settings_ = std::move(text);
    SendToAudience("s" + settings_, ToUnnamed | ToNamed, -1);
    RelayEvent event;
    event.kind = RelayEvent::Kind::SettingsSent;
    event.text = std::string(cutText(settings_, MaxFrameText, utf8_));
    event.cutBytes = settings_.size() - event.text.size();
    emit relayEvent(event);
    if (changed)
        emit textsChanged();
}

bool TeamRelay::broadcast(std::string_view text, const QString &source)
{
    // Whether the line reached everybody is known only once it is written, when the pass ends.
    const quint64 endsBefore = outbox_.endsSoFar();
    bool delivered;
    {
        Passes::Pass pass(passes_);
        const std::string_view line = cutText(text, MaxShortText, utf8_);
        delivered = SendToAudience("m" + std::string(line), ToUnnamed | ToNamed, -1);
        RelayEvent event;
        event.kind = RelayEvent::Kind::Broadcast;
        event.source = source;
        event.text = std::string(line);
        event.cutBytes = text.size() - line.size();
        emit relayEvent(event);
    }
    return delivered && outbox_.endsSoFar() == endsBefore;
}

bool TeamRelay::disconnectPlayer(quint64 number, const QString &source)
{
    Player *player = Clients.numbered(number);
    if (!player)
        return false;
    Passes::Pass pass(passes_);
    if (!player->isEnding())
        player->endedBy = source;
    outbox_.end(*player, EndReason::Disconnected);
    return true;
}

// --- Keeping the peace: a ban ends the players it covers, each told why in a last line, and a
// muted player's lines reach only itself. The admission of newcomers is the Gatekeeper's. ---

std::size_t TeamRelay::ban(Ban ban)
{
    Passes::Pass pass(passes_);
    const Ban &kept = gate_->bans().set(std::move(ban));
    const std::string line = 'm' + gate_->bannedLine(kept, utf8_);
    std::size_t ended = 0;
    for (Player *player : Clients.Clients) {
        if (player->isEnding() || !kept.range.contains(player->Address))
            continue;
        // Its last line goes out now: the connection closes when the pass ends.
        SendToAudience(line, 0, player->Position);
        outbox_.flush(*player);
        player->endedBy = QString::fromStdString(kept.by);
        outbox_.end(*player, EndReason::Banned);
        ++ended;
    }
    return ended;
}

bool TeamRelay::setMuted(quint64 number, bool muted, const QString &source)
{
    Player *player = Clients.numbered(number);
    if (!player)
        return false;
    if (player->muted == muted)
        return true;
    Passes::Pass pass(passes_);
    player->muted = muted;
    RelayEvent event = player->eventAbout(RelayEvent::Kind::Muted);
    event.name = player->Name;
    event.muted = muted;
    event.source = source;
    emit relayEvent(event);
    // The players' list does not change; the faces show who is muted.
    listChanged_ = true;
    return true;
}

// --- The end of a pass ---

void TeamRelay::endPass()
{
    // Ending a connection sends the others a new list, and writing may end further connections:
    // go on until nothing is left to end.
    do {
        for (Player *player : outbox_.takeEnded())
            SSockClientDisconnect(*player);
        outbox_.flushAll();
    } while (outbox_.anyEnded());
    released_.clear();
}

void TeamRelay::passEnded()
{
    if (listChanged_) {
        listChanged_ = false;
        emit playersChanged();
    }
}

void TeamRelay::release(Player &player)
{
    outbox_.forget(player);
    readiness_->remove(player.watch);
    if (player.endReason() == EndReason::Banned) {
        // Told why in its last line, it is closed a while later; see Refusals.
        gate_->turnAway(std::unique_ptr<Player>(&player));
        return;
    }
    player.close();
    // Events of this pass may still name it: it is freed when the pass ends.
    released_.emplace_back(&player);
}

void TeamRelay::reportEnd(const Player &player)
{
    RelayEvent event = player.eventAbout(RelayEvent::Kind::Left);
    event.name = player.Name;
    event.reason = player.endReason();
    if (player.endReason() == EndReason::Reset)
        event.message = asyncSocketErrorText(player.error());
    else if (player.endReason() == EndReason::Failed)
        event.message = socketErrorText(player.error(), player.failedCall());
    else if (player.endReason() == EndReason::Flooded)
        event.limitMs = policy_.limits().floodMs;
    event.source = player.endedBy;
    emit relayEvent(event);
    if (!event.message.isEmpty())
        emit errorOccurred(event.message, event);
}

}  // namespace quellmark
