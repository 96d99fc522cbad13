// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ControlActionLog.h"

namespace quellmark {

class ControlledServer;
class PlayerView;
struct ControlPeer;
struct ControlReply;

// The control socket's commands that keep the peace: bans by address, range, player number or
// name, lifting them and listing them, muting, and finding the player a command names. Each
// action is logged with who asked and done through the same call of the server as the window's.
// ControlCommands reads the command word and calls the one asked for.
//
//   ban TARGET [for DURATION] [reason TEXT]   TARGET: ADDRESS[/PREFIX], a player's NUMBER, or
//                                             "name NAME" (NAME escaped, a blank as \x20)
//   unban ADDRESS[/PREFIX]
//   bans                                      RANGE, SINCE, UNTIL ("-"), BY, REASON per line
//   mute NUMBER, unmute NUMBER
class ModerationCommands
{
public:
    ModerationCommands(ControlledServer &server, ControlActionLog log);

    ControlReply ban(std::string_view argument, const ControlPeer &caller);
    ControlReply unban(std::string_view argument, const ControlPeer &caller);
    ControlReply bans(std::string_view argument);
    ControlReply mute(std::string_view argument, bool muted, const ControlPeer &caller);

    // The one player of that number, or of that name (escaped UTF-8, through the players' code
    // page); nullopt with the reason in error.
    std::optional<PlayerView> playerNumbered(std::string_view number, std::string &error) const;
    std::optional<PlayerView> playerNamed(std::string_view escapedName, std::string &error) const;

private:
    ControlledServer &server_;
    ControlActionLog log_;
};

}  // namespace quellmark
