// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

#include <cstddef>
#include <functional>
#include <string_view>

#include "PlayersCodePage.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quellmark {

// "N of M bytes go out; the rest does not fit the frame"
QString cutWarningText(std::size_t sent, std::size_t total);
// "N of M bytes", for the corner of a memo whose text is cut.
QString cutMarkerText(std::size_t sent, std::size_t total);
// What the tooltip says of the characters of text the code page cannot hold, or an empty string:
// "Not in windows-1252: Ł ź; each goes out as the byte 1A instead".
QString unheldWarningText(const QString &text, const std::vector<PlayersCodePage::Unheld> &unheld,
                          const PlayersCodePage &codePage);

// How many characters of a memo's text go out whole within the first bytes of its wire form
// (code page, CR LF line ends); the rest is cut off.
int charactersWithin(const QString &memoText, std::size_t bytes, const PlayersCodePage &codePage);

// Shows the operator, before a text goes out, what will not arrive as typed. The part that a
// frame cannot hold: in a memo it is drawn on a warning colour from the cut point on, and a small
// "N of M bytes" sits in the memo's corner; a one-line box changes its colour. Characters the
// players' code page cannot hold are marked in place. The tooltip says what goes out. The
// controls keep what the operator typed; the warning follows every edit.
class CutWarning : public QObject
{
    Q_OBJECT
public:
    // How many of a text's bytes its frame carries.
    using KeptBytes = std::function<std::size_t(std::string_view bytes)>;

    CutWarning(PlayersCodePage codePage, QObject *parent = nullptr);

    void watchMemo(QPlainTextEdit *memo, KeptBytes kept);
    void watchLine(QLineEdit *edit, KeptBytes kept);

    // The label in the corner of a watched memo's text area ("CutMarker"), shown while its text is
    // cut; it stays there whatever the scroll.
    static QLabel *cutMarker(const QPlainTextEdit *memo);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkMemo(QPlainTextEdit *memo, const KeptBytes &kept);
    void checkLine(QLineEdit *edit, const KeptBytes &kept, const QPalette &normal);
    static void placeMarker(QPlainTextEdit *memo);

    PlayersCodePage codePage_;
};

}  // namespace quellmark
