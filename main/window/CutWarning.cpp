#include "CutWarning.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "WireText.h"

namespace quellmark {

namespace {

const QColor ShadeBackground(0xD8, 0xD8, 0xD8);
const QColor ShadeText(0x80, 0x80, 0x80);
const QColor WarningBase(0xFF, 0xE0, 0xB0);

std::size_t wireSize(const QString &memoText, int characters, const PlayersCodePage &codePage)
{
    QString prefix = memoText.left(characters);
    prefix.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return codePage.encode(prefix).size();
}

}  // namespace

QString cutWarningText(std::size_t sent, std::size_t total)
{
    return QStringLiteral("%1 of %2 bytes go out; the rest does not fit the frame").arg(sent).arg(total);
}

int charactersWithin(const QString &memoText, std::size_t bytes, const PlayersCodePage &codePage)
{
    // The wire size grows with the prefix, so the longest prefix that fits is found by halving.
    int low = 0;
    int high = int(memoText.size());
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (wireSize(memoText, middle, codePage) <= bytes)
            low = middle;
        else
            high = middle - 1;
    }
    // A lone high surrogate encodes to nothing; its character is cut as a whole.
    if (low > 0 && low < memoText.size() && memoText.at(low - 1).isHighSurrogate())
        --low;
    return low;
}

CutWarning::CutWarning(PlayersCodePage codePage, QObject *parent)
    : QObject(parent)
    , codePage_(std::move(codePage))
{
}

void CutWarning::watchMemo(QPlainTextEdit *memo, KeptBytes kept)
{
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, kept] { checkMemo(memo, kept); });
    checkMemo(memo, kept);
}

void CutWarning::watchLine(QLineEdit *edit, KeptBytes kept)
{
    const QPalette normal = edit->palette();
    connect(edit, &QLineEdit::textChanged, this, [this, edit, kept, normal] { checkLine(edit, kept, normal); });
    checkLine(edit, kept, normal);
}

void CutWarning::checkMemo(QPlainTextEdit *memo, const KeptBytes &kept)
{
    const std::string bytes = memoToWire(codePage_, memo);
    const std::size_t sent = kept(bytes);
    if (sent == bytes.size()) {
        if (!memo->extraSelections().isEmpty())
            memo->setExtraSelections({});
        memo->setToolTip(QString());
        return;
    }
    QTextEdit::ExtraSelection shaded;
    shaded.cursor = QTextCursor(memo->document());
    shaded.cursor.setPosition(charactersWithin(memo->toPlainText(), sent, codePage_));
    shaded.cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    shaded.format.setBackground(ShadeBackground);
    shaded.format.setForeground(ShadeText);
    memo->setExtraSelections({shaded});
    memo->setToolTip(cutWarningText(sent, bytes.size()));
}

void CutWarning::checkLine(QLineEdit *edit, const KeptBytes &kept, const QPalette &normal)
{
    const std::string bytes = codePage_.encode(edit->text());
    const std::size_t sent = kept(bytes);
    const bool cut = sent < bytes.size();
    QPalette palette = normal;
    if (cut)
        palette.setColor(QPalette::Base, WarningBase);
    edit->setPalette(palette);
    edit->setToolTip(cut ? cutWarningText(sent, bytes.size()) : QString());
}

}  // namespace quellmark
