// The sending routines: a frame is assembled once in SendBuffer and appended to the output of
// every connection of its audience, in registration order; the pass writes it out when it ends.
#include "TeamRelay.h"

#include "RelayLimits.h"
#include "RelayPass.h"

namespace quellmark {

bool TeamRelay::SendToAudience(std::string_view text, int flags, int index)
{
    if (text.empty())
        return true;
    Pass pass(*this);
    const std::size_t length = assembleFrame(SendBuffer.data(), text.front(), text.substr(1), utf8_);
    bool allDelivered = true;
    Clients.forEachInAudience(flags, index, [&](const auto &client) {
        allDelivered &= deliver(client.Socket, SendBuffer.data(), length);
    });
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

// Appends a frame to one connection's output. A connection whose unsent output would pass the
// hard bound even after the system has taken what it can has stopped reading: it is ended when
// the pass ends, and the delivery goes on to the others.
bool TeamRelay::deliver(PlayerConnection *socket, const char *frame, std::size_t length)
{
    if (socket->isEnding())
        return false;
    if (socket->unsentBytes() + length > limits::HardBoundBytes) {
        flushNow(socket);
        if (socket->isEnding())
            return false;
        if (socket->unsentBytes() + length > limits::HardBoundBytes) {
            endConnection(socket, PlayerConnection::EndReason::StoppedReading);
            return false;
        }
    }
    const std::size_t before = socket->unsentBytes();
    socket->appendOutput(frame, length);
    appendedBytes_ += length;
    if (!socket->awaitingFlush) {
        socket->awaitingFlush = true;
        dirty_.push_back(socket);
    }
    if (socket->unsentBytes() >= limits::EarlyFlushBytes && !socket->watchingWrites)
        flushNow(socket);
    else
        noteOutput(socket, before);
    return true;
}

}  // namespace quellmark
