// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireText.h"

#include <QPlainTextEdit>

#include "PlayersCodePage.h"

namespace quellmark {

// Converts between a memo's LF-separated text and the bytes players exchange, one function for
// each direction.
std::string memoToWire(const PlayersCodePage &codePage, const QPlainTextEdit *memo)
{
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return codePage.encode(text);
}

void showInMemo(const PlayersCodePage &codePage, QPlainTextEdit *memo, std::string_view bytes)
{
    QString text = codePage.decode(bytes);
    // Replaced after decoding, on characters rather than bytes; a lone LF passes unchanged.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    memo->setPlainText(text);
}

}  // namespace quellmark
