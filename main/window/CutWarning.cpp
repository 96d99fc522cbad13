// SPDX-License-Identifier: GPL-3.0-or-later
#include "CutWarning.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <set>
#include <vector>

#include "TipPlacement.h"
#include "WindowLook.h"
#include "WireText.h"

namespace quellmark {

namespace {

// The characters from..to of a memo, drawn in format.
QTextEdit::ExtraSelection selection(QPlainTextEdit *memo, int from, int to, const QTextCharFormat &format)
{
    QTextEdit::ExtraSelection marked;
    marked.cursor = QTextCursor(memo->document());
    marked.cursor.setPosition(from);
    // The count includes the closing paragraph mark: for "abc" it is 4 and the last position is 3.
    // The end is held to that, because the cursor refuses a position beyond it and would select
    // nothing.
    marked.cursor.setPosition(std::min(to, memo->document()->characterCount() - 1), QTextCursor::KeepAnchor);
    marked.format = format;
    return marked;
}

// The part of a text that does not go out: a warning colour, with the text in its own colour so
// that it cannot pass for a disabled control; the first character cut off is marked stronger.
const QColor WarningBase(0xFF, 0xE0, 0xB0);
const QColor CutPoint(0xFF, 0x90, 0x30);
// A character the code page cannot hold.
const QColor UnheldBase(0xFF, 0xC0, 0xC0);
const QColor UnheldLine(0xC0, 0x00, 0x00);
constexpr int MaxCharactersNamed = 20;

// The bytes that the first characters of a memo take on the wire: "a\nb" is 3 characters, but 4
// bytes in an 8-bit page. It has to count as memoToWire() does, or the cut would be marked at the
// wrong character.
std::size_t wireSize(const QString &memoText, int characters, const PlayersCodePage &codePage)
{
    QString prefix = memoText.left(characters);
    prefix.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return codePage.encode(prefix).size();
}

QTextCharFormat unheldFormat()
{
    QTextCharFormat format;
    format.setBackground(UnheldBase);
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(UnheldLine);
    return format;
}

// A character that prints is shown as itself; a blank or invisible one is named by its code,
// padded to four digits: a no-break space is "U+00A0".
QString shownCharacter(QStringView character)
{
    const char32_t code =
        character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1]) : character[0].unicode();
    if (QChar::isPrint(code) && !QChar::isSpace(code))
        return character.toString();
    return QStringLiteral("U+") + QStringLiteral("%1").arg(quint32(code), 4, 16, QLatin1Char('0')).toUpper();
}

QString byteList(const std::string &bytes)
{
    QStringList hex;
    // Without the cast a byte of 0x80 or above could be sign-extended: 0x9C would read FFFFFF9C.
    for (const char b : bytes)
        hex << QStringLiteral("%1").arg(unsigned(static_cast<unsigned char>(b)), 2, 16, QLatin1Char('0')).toUpper();
    return hex.join(QLatin1Char(' '));
}

QLabel *createMarker(QPlainTextEdit *memo)
{
    // A child of the memo itself, over its viewport's corner: a child of the viewport would
    // scroll away with the text.
    auto *marker = new QLabel(memo);
    marker->setObjectName(QStringLiteral("CutMarker"));
    marker->setBackgroundRole(QPalette::Window);
    marker->setForegroundRole(QPalette::WindowText);
    marker->setAutoFillBackground(true);
    QPalette palette = marker->palette();
    palette.setColor(QPalette::Window, CutPoint);
    palette.setColor(QPalette::WindowText, Qt::black);
    marker->setPalette(palette);
    marker->setContentsMargins(3, 0, 3, 0);
    // It says the same as the memo's tooltip; the pointer reaches the memo through it.
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->hide();
    return marker;
}

}  // namespace

QString cutWarningText(std::size_t sent, std::size_t total)
{
    return QStringLiteral("%1 of %2 bytes go out; the rest does not fit the frame").arg(sent).arg(total);
}

QString cutMarkerText(std::size_t sent, std::size_t total)
{
    return QStringLiteral("%1 of %2 bytes").arg(sent).arg(total);
}

// The positions in unheld must come from this same text. A character that occurs twice is named
// once: two "ł" in windows-1252 give "Not in windows-1252: ł; each goes out as the byte 1A
// instead".
QString unheldWarningText(const QString &text, const std::vector<PlayersCodePage::Unheld> &unheld,
                          const PlayersCodePage &codePage)
{
    if (unheld.empty())
        return QString();
    QStringList named;
    std::set<QString> seen;
    std::set<std::string> sentAs;
    for (const auto &character : unheld) {
        sentAs.insert(character.sentAs);
        const QString shown = shownCharacter(QStringView(text).mid(character.position, character.length));
        // seen also takes the characters past the limit, so its size tells whether some are
        // missing: 21 different ones give 20 names and an ellipsis.
        if (seen.insert(shown).second && named.size() < MaxCharactersNamed)
            named << shown;
    }
    if (seen.size() > std::size_t(MaxCharactersNamed))
        named << QStringLiteral("\u2026");
    QString instead;
    if (sentAs.size() == 1 && sentAs.begin()->empty())
        instead = QStringLiteral("they are left out");
    else if (sentAs.size() == 1)
        instead = QStringLiteral("each goes out as the byte %1 instead").arg(byteList(*sentAs.begin()));
    else
        instead = QStringLiteral("each goes out as the code page's substitute or is left out");
    return QStringLiteral("Not in %1: %2; %3").arg(codePage.name(), named.join(QLatin1Char(' ')), instead);
}

int charactersWithin(const QString &memoText, std::size_t bytes, const PlayersCodePage &codePage)
{
    // The wire size grows with the prefix, so the longest prefix that fits is found by halving.
    int low = 0;
    int high = int(memoText.size());
    while (low < high) {
        // Rounded up, as low = middle would otherwise repeat forever once high is low + 1. For
        // "a\nb" and 3 bytes, 2 characters take 3 bytes and fit, then 3 take 4 and do not, so the
        // result is 2.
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
{ }

QLabel *CutWarning::cutMarker(const QPlainTextEdit *memo)
{
    return memo->findChild<QLabel *>(QStringLiteral("CutMarker"), Qt::FindDirectChildrenOnly);
}

void CutWarning::watchMemo(QPlainTextEdit *memo, KeptBytes kept)
{
    createMarker(memo);
    memo->viewport()->installEventFilter(this);
    memo->installEventFilter(this);
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, kept] { checkMemo(memo, kept); });
    checkMemo(memo, kept);
}

void CutWarning::watchLine(QLineEdit *edit, KeptBytes kept)
{
    const QPalette normal = edit->palette();
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, [this, edit, kept, normal] { checkLine(edit, kept, normal); });
    checkLine(edit, kept, normal);
}

bool CutWarning::eventFilter(QObject *watched, QEvent *event)
{
    auto *memo = qobject_cast<QPlainTextEdit *>(watched);
    if (!memo)
        memo = qobject_cast<QPlainTextEdit *>(watched->parent());
    // The viewport narrows when a scroll bar appears: the marker stays in its corner.
    if (event->type() == QEvent::Resize && memo)
        placeMarker(memo);
    // The warning's tooltip never lies over a button, where it would take the click meant for it.
    if (event->type() == QEvent::ToolTip) {
        QWidget *control = memo ? static_cast<QWidget *>(memo) : qobject_cast<QLineEdit *>(watched);
        if (control && !control->toolTip().isEmpty()) {
            showTipClearOfButtons(control, control->toolTip());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CutWarning::placeMarker(QPlainTextEdit *memo)
{
    QLabel *marker = cutMarker(memo);
    if (!marker)
        return;
    marker->adjustSize();
    const QRect area = memo->viewport()->geometry();
    marker->move(area.right() + 1 - marker->width(), area.bottom() + 1 - marker->height());
    marker->raise();
}

void CutWarning::checkMemo(QPlainTextEdit *memo, const KeptBytes &kept)
{
    const std::string bytes = memoToWire(codePage_, memo);
    const std::size_t sent = kept(bytes);
    const QString text = memo->toPlainText();
    const auto unheld = codePage_.unheld(text);
    QList<QTextEdit::ExtraSelection> marks;
    QStringList tips;
    QLabel *marker = cutMarker(memo);
    if (sent < bytes.size()) {
        const int cutAt = charactersWithin(text, sent, codePage_);
        QTextCharFormat rest;
        rest.setBackground(WarningBase);
        marks << selection(memo, cutAt, int(text.size()), rest);
        QTextCharFormat point;
        point.setBackground(CutPoint);
        // Added after the rest, which it overlaps, so that its stronger colour is the one seen.
        marks << selection(memo, cutAt, cutAt + 1, point);
        tips << cutWarningText(sent, bytes.size());
        if (marker) {
            marker->setText(cutMarkerText(sent, bytes.size()));
            placeMarker(memo);
            marker->show();
        }
    } else if (marker) {
        marker->hide();
    }
    for (const auto &character : unheld) {
        marks << selection(memo, character.position, character.position + character.length, unheldFormat());
    }
    if (!unheld.empty())
        tips << unheldWarningText(text, unheld, codePage_);
    // An empty list has to be set too when marks are still showing, to clear them; with neither
    // old nor new marks the call is spared.
    if (!marks.isEmpty() || !memo->extraSelections().isEmpty())
        memo->setExtraSelections(marks);
    memo->setToolTip(wrappedLines(tips.join(QLatin1Char('\n'))));
}

void CutWarning::checkLine(QLineEdit *edit, const KeptBytes &kept, const QPalette &normal)
{
    const QString text = edit->text();
    const std::string bytes = codePage_.encode(text);
    const std::size_t sent = kept(bytes);
    const bool cut = sent < bytes.size();
    QPalette palette = normal;
    if (cut)
        palette.setColor(QPalette::Base, WarningBase);
    edit->setPalette(palette);
    const auto unheld = codePage_.unheld(text);
    QStringList tips;
    if (cut)
        tips << cutWarningText(sent, bytes.size());
    if (!unheld.empty())
        tips << unheldWarningText(text, unheld, codePage_);
    edit->setToolTip(wrappedLines(tips.join(QLatin1Char('\n'))));

    // A one-line box has no extra selections: its text layout takes formats through an input
    // method event that commits and composes nothing. Their positions count from the cursor.
    QList<QInputMethodEvent::Attribute> formats;
    // With the cursor at 8, a character at position 5 gets the start -3.
    for (const auto &character : unheld)
        formats << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
                                                character.position - edit->cursorPosition(), character.length,
                                                unheldFormat());
    // Sent even with no formats, which removes the marks of the check before. With nothing
    // committed the text stays the same, so no new check follows.
    QInputMethodEvent marks(QString(), formats);
    QCoreApplication::sendEvent(edit, &marks);
}

}  // namespace quellmark
