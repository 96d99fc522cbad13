// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player list lines of a relay's registry, as the players receive them (without CR LF).
#include <QStringList>

#include "PlayerRegistry.h"
#include "TeamRelay.h"

inline QStringList registeredPlayers(const quellmark::TeamRelay &relay)
{
    QStringList lines;
    for (const quellmark::PlayerView &player : relay.players()) {
        const std::string line = quellmark::playerLine(player.name(), player.address(), relay.textsAreUtf8());
        lines << QString::fromLatin1(line.data(), qsizetype(line.size()));
    }
    return lines;
}
