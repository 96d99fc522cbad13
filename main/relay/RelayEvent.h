// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "EndReason.h"
#include "GameStatus.h"

namespace quellmark {

// One thing that happened in the relay, for the operator's log. Names and texts are the bytes
// the players sent or were sent; whoever shows them converts them.
struct RelayEvent
{
    enum class Kind {
        Listening,  // port
        Connected,  // address, port
        Named,  // name, previousName (wasUnnamed: the player had none yet)
        Left,  // name, reason, message (the error, if the end was one), limitMs (Flooded: the flood time),
               // source (Disconnected, Banned: who ended it)
        Chat,  // name, text: the line as relayed, name and ":" included; muted: it reached its sender alone
        Broadcast,  // text
        StatusChanged,  // status
        HostSet,  // text: the host; source: who set it
        SettingsSent,  // text
        Error,  // message
        Slowed,  // name, address, port: a player's input budget slows it, first time in an episode
        OutOfDescriptors,  // count: connections open when accepting found no descriptor left
        Refused,  // address, port, message: a connection turned away as it came, and why
        Muted,  // name, address, port, muted (or unmuted), source: who did it
        NameNotTaken,  // name (the one not taken), address, port: a muted player's name
    };

    Kind kind = Kind::Error;
    quint64 serial = 0;  // the connection concerned, 0 for none
    std::string address;
    quint16 port = 0;
    std::string name;
    std::string previousName;
    bool wasUnnamed = false;
    bool muted = false;
    std::string text;
    std::size_t cutBytes = 0;  // bytes of the text that did not fit its frame
    EndReason reason = EndReason::None;
    std::int64_t limitMs = 0;
    std::size_t count = 0;
    GameStatus status = GameStatus::Looking;
    QString source;
    QString message;
};

}  // namespace quellmark
