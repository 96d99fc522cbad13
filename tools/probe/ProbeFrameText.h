// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "ProbeFrameSplitter.h"

namespace quellmark::probe {

// What a server-to-client letter stands for: welcome, players, status, settings, gamehost,
// chat, or unknown.
std::string_view letterMeaning(char letter);

// A text made safe and readable on a terminal. Each CR LF becomes a line break followed by the
// continuation prefix "  | "; a backslash becomes "\\"; every other control byte (a lone CR or
// LF included), DEL, 0xFF, the UTF-8 encoded C1 controls and every byte that is not part of
// well-formed UTF-8 becomes \xHH. Well-formed UTF-8 text is kept as it is.
std::string renderText(std::string_view text);

// One received unit as the probe prints it, without the final line break:
//   "w welcome: Welcome ..."        a frame: letter, meaning, text
//   "! not a frame: ..."            and likewise "! overlong frame ...", "! incomplete frame ..."
std::string renderUnit(const ReceivedUnit &unit);

}  // namespace quellmark::probe
