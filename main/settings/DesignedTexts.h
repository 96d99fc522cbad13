// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quellmark {

// The texts the window's memos start with (main/FMain.ui), as the players get them: each line
// followed by CR LF, the last one included. Plain ASCII, so the same bytes in every code page
// the program accepts. A run without the window greets with these unless files replace them.
inline constexpr std::string_view DesignedWelcomeText = "Welcome to this Quellmark server !\r\n";
inline constexpr std::string_view DesignedSettingsText =
    "BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n";

}  // namespace quellmark
