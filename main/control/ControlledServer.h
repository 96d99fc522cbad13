// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "GameStatus.h"
#include "LogFormat.h"
#include "PlayerView.h"

namespace quellmark {

class ControlStats;
class EventLog;
class PlayersCodePage;

// The server as the control socket sees it: what a control client may read and the operator's
// actions it may take, the same calls as the window's. The server behind every face provides it;
// the control socket holds nothing of the relay itself.
class ControlledServer
{
public:
    virtual std::vector<PlayerView> players() const = 0;
    virtual std::size_t namedCount() const = 0;
    virtual GameStatus gameStatus() const = 0;
    virtual const std::string &gameHost() const = 0;
    virtual const std::string &settingsText() const = 0;
    virtual const PlayersCodePage &codePage() const = 0;
    virtual const EventLog &eventLog() const = 0;
    virtual const ControlStats &stats() const = 0;

    virtual void setGameStatus(GameStatus status) = 0;
    virtual void announceGameHost(std::string_view host, const QString &source) = 0;
    virtual bool broadcast(std::string_view text) = 0;
    virtual void setWelcomeText(std::string text) = 0;
    virtual void publishSettings(std::string text) = 0;
    virtual bool disconnectPlayer(quint64 number) = 0;
    // Reads the text files again, as SIGHUP does; false when the face keeps its own texts.
    virtual bool reload(const QString &cause) = 0;

    // A line of the control socket's for the log.
    virtual void log(LogLevel level, const QString &text) = 0;

protected:
    ~ControlledServer() = default;
};

}  // namespace quellmark
