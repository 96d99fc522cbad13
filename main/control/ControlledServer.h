// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Ban.h"
#include "GameStatus.h"
#include "LogFormat.h"
#include "PlayerView.h"

namespace quellmark {

class AddressRange;
class ControlStats;
class EventLog;
class PlayersCodePage;

// What setting a ban came to: the ban as set, and how many players it ended.
struct BanOutcome
{
    Ban ban;
    std::size_t ended = 0;
};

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
    // source, by: who does it, for the log ("quellmark-ctl (user alice)").
    virtual void announceGameHost(std::string_view host, const QString &source) = 0;
    virtual bool broadcast(std::string_view text, const QString &source) = 0;
    virtual void setWelcomeText(std::string text) = 0;
    virtual void publishSettings(std::string text) = 0;
    virtual bool disconnectPlayer(quint64 number, const QString &source) = 0;
    // Reads the text files again, as SIGHUP does; false when the face keeps its own texts.
    virtual bool reload(const QString &cause) = 0;
    // Drops what the server keeps of this run (--state-dir), so that a restart takes the options
    // and files again; what the players have now stays. False when the server keeps nothing.
    virtual bool forgetKeptState() = 0;

    // Keeping the peace: bans by address or range, for durationMs (0: until lifted), which end
    // the players they cover; a muted player is heard by itself alone.
    virtual BanOutcome ban(const AddressRange &range, std::int64_t durationMs, const QString &reason,
                           const QString &by) = 0;
    virtual bool unban(const AddressRange &range, const QString &by) = 0;
    // The bans in force, in the order they were set; those whose time is up are lifted first.
    virtual std::vector<Ban> bans() = 0;
    virtual bool setMuted(quint64 number, bool muted, const QString &by) = 0;

    // A line of the control socket's for the log.
    virtual void log(LogLevel level, const QString &text) = 0;

protected:
    ~ControlledServer() = default;
};

}  // namespace quellmark
