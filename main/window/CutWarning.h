#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

#include <cstddef>
#include <functional>
#include <string_view>

#include "PlayersCodePage.h"

class QLineEdit;
class QPlainTextEdit;

namespace quellmark {

// "N of M bytes go out; the rest does not fit the frame"
QString cutWarningText(std::size_t sent, std::size_t total);

// How many characters of a memo's text go out whole within the first bytes of its wire form
// (code page, CR LF line ends); the rest is cut off.
int charactersWithin(const QString &memoText, std::size_t bytes, const PlayersCodePage &codePage);

// Shows the operator, before a text goes out, the part of it that a frame cannot hold: in a
// memo that part is drawn shaded, a one-line box changes its colour; both say in their tooltip
// how many bytes go out. The warning follows every edit.
class CutWarning : public QObject
{
    Q_OBJECT
public:
    // How many of a text's bytes its frame carries.
    using KeptBytes = std::function<std::size_t(std::string_view bytes)>;

    CutWarning(PlayersCodePage codePage, QObject *parent = nullptr);

    void watchMemo(QPlainTextEdit *memo, KeptBytes kept);
    void watchLine(QLineEdit *edit, KeptBytes kept);

private:
    void checkMemo(QPlainTextEdit *memo, const KeptBytes &kept);
    void checkLine(QLineEdit *edit, const KeptBytes &kept, const QPalette &normal);

    PlayersCodePage codePage_;
};

}  // namespace quellmark
