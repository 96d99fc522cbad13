// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

class QPlainTextEdit;

namespace quellmark {

class PlayersCodePage;

// A memo's whole text as the players get it, through their code page: lines separated by CR LF.
std::string memoToWire(const PlayersCodePage &codePage, const QPlainTextEdit *memo);

// Bytes from the wire or a file shown in a memo: CR LF and a lone LF both end a line.
void showInMemo(const PlayersCodePage &codePage, QPlainTextEdit *memo, std::string_view bytes);

}  // namespace quellmark
