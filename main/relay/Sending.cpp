// SPDX-License-Identifier: GPL-3.0-or-later
// The sending routines: a frame is assembled once in SendBuffer, held once as a shared frame, and
// appended to the queue of every connection of its audience, in registration order; the pass
// writes the queues when it ends.
#include "TeamRelay.h"

#include "RelayLimits.h"
#include "RelayPass.h"

namespace quellmark {

namespace {
// The kinds a later frame replaces in the queue of a reader that is behind: only the newest
// player list, game status and settings count. Chat, broadcasts, the game host and the greeting
// are never replaced.
FrameKind kindOf(char letter)
{
    switch (letter) {
    case 'u':
        return FrameKind::PlayerList;
    case 'g':
        return FrameKind::GameStatus;
    case 's':
        return FrameKind::Settings;
    }
    return FrameKind::Other;
}
}  // namespace

bool TeamRelay::SendToAudience(std::string_view text, int flags, int index)
{
    if (text.empty())
        return true;
    Pass pass(*this);
    const std::size_t length = assembleFrame(SendBuffer.data(), text.front(), text.substr(1), utf8_);
    const SharedFrame frame = std::make_shared<const std::string>(SendBuffer.data(), length);
    const FrameKind kind = kindOf(text.front());
    bool allDelivered = true;
    Clients.forEachInAudience(flags, index,
                              [&](const auto &client) { allDelivered &= deliver(client.Socket, frame, kind); });
    return allDelivered;
}

bool TeamRelay::SendPlayerList(int flags, int index)
{
    std::string text = "u";
    text += playerList_;
    return SendToAudience(text, flags, index);
}

bool TeamRelay::SendGameStatus(int flags, int index)
{
    std::string text = "g";
    text += char('0' + int(status_));
    text += gameStatusText(status_);
    return SendToAudience(text, flags, index);
}

// Appends a frame to one connection's queue. A connection the frame would take past its own
// bound even after the system has taken what it can, or one that is behind when all queues
// together would pass their bound, has stopped reading: it is ended when the pass ends, and the
// delivery goes on to the others.
bool TeamRelay::deliver(PlayerConnection *socket, const SharedFrame &frame, FrameKind kind)
{
    if (socket->isEnding())
        return false;
    const std::size_t length = frame->size();
    if (!policy_.admits(socket->unsentBytes(), length, totalUnsent_)) {
        flushNow(socket);
        if (socket->isEnding())
            return false;
        if (!policy_.admits(socket->unsentBytes(), length, totalUnsent_)) {
            endConnection(socket, PlayerConnection::EndReason::StoppedReading);
            return false;
        }
    }
    const std::size_t before = socket->unsentBytes();
    socket->appendOutput(frame, kind, policy_.collapses(socket->flow));
    appendedBytes_ += length;
    // A connection whose system buffer was full is written when the system says it has room
    // again, not tried at the end of every pass.
    if (!socket->awaitingFlush && !socket->watchingWrites) {
        socket->awaitingFlush = true;
        dirty_.push_back(socket);
    }
    restate(socket, before);
    if (socket->unsentBytes() >= limits::EarlyFlushBytes && !socket->watchingWrites)
        flushNow(socket);
    return true;
}

}  // namespace quellmark
