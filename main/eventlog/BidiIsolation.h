// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quellmark {

// A player's name or text as it stands within a line the operator reads: a text that could turn
// the direction of what follows it (a right-to-left character, or a direction mark or override
// such as U+202E) is set apart as an isolate of its own, first strong character deciding
// (U+2068 ... U+2069), so that the address, the port and the rest of the line read as they
// should. Isolates the text opened are closed inside it, and a closing mark it holds beyond them
// is left out, so that it cannot end the isolate early. Left-to-right text comes back as it is.
QString isolatedText(const QString &shown);

}  // namespace quellmark
