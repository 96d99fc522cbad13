// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnheldWarning.h"

#include <QByteArray>
#include <QStringList>

#include <set>
#include <vector>

#include "PlayersCodePage.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// At most this many characters are named; a text full of them needs no list of all.
constexpr qsizetype MaxNamed = 8;

// A character as the warning names it: itself, or U+XXXX for one that shows as nothing or
// breaks the line (the Unicode line and paragraph separators).
QString named(const QString &character)
{
    const QChar first = character.at(0);
    const bool breaksLine = first.category() == QChar::Separator_Line || first.category() == QChar::Separator_Paragraph;
    if ((first.isPrint() && !breaksLine) || first.isSurrogate())
        return character;
    return QStringLiteral("U+") + QStringLiteral("%1").arg(first.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

std::string unheldCharactersWarning(const QString &text, const PlayersCodePage &codePage)
{
    const std::vector<PlayersCodePage::Unheld> unheld = codePage.unheld(text);
    if (unheld.empty())
        return std::string();
    QStringList names;
    std::set<std::string> sentAs;
    for (const PlayersCodePage::Unheld &character : unheld) {
        sentAs.insert(character.sentAs);
        const QString name = named(text.mid(character.position, character.length));
        if (!names.contains(name) && names.size() < MaxNamed)
            names << name;
    }
    QString instead = QStringLiteral("each goes out as the code page's substitute or is left out");
    if (sentAs.size() == 1 && sentAs.begin()->empty())
        instead = QStringLiteral("they are left out");
    else if (sentAs.size() == 1)
        instead = QStringLiteral("each goes out as the byte %1 instead")
                      .arg(QString::fromLatin1(QByteArray::fromStdString(*sentAs.begin()).toHex(' ').toUpper()));
    return utf8(QStringLiteral("warning: %1 character(s) not in %2: %3; %4")
                    .arg(unheld.size())
                    .arg(codePage.name(), names.join(QLatin1Char(' ')), instead));
}

}  // namespace quellmark
