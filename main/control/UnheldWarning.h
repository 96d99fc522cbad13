// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

namespace quellmark {

class PlayersCodePage;

// What the control socket tells the operator of a text's characters that the players' code
// page cannot hold, before they go out as its substitute: "warning: 3 character(s) not in
// windows-1252: Ł ź 🎮; each goes out as the byte 1A instead" (UTF-8, for a data line), or
// empty when the code page holds every character.
std::string unheldCharactersWarning(const QString &text, const PlayersCodePage &codePage);

}  // namespace quellmark
