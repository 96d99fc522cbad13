// SPDX-License-Identifier: GPL-3.0-or-later
#include "BidiIsolation.h"

namespace quellmark {

namespace {

// Puts a pair of isolate marks around a text that could reorder the line it stands in, and returns
// other text unchanged. A first pass over whole code points decides whether that is needed; a
// second copies the text, counting its own isolates so that the outer pair stays balanced.
constexpr char16_t FirstStrongIsolate = 0x2068;
constexpr char16_t PopDirectionalIsolate = 0x2069;

bool turnsDirection(QChar::Direction direction)
{
    switch (direction) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString isolatedText(const QString &shown)
{
    bool needed = false;
    for (qsizetype i = 0; i < shown.size() && !needed; ++i) {
        char32_t code = shown.at(i).unicode();
        // Right-to-left letters beyond U+FFFF show their direction only when both halves are
        // joined.
        if (shown.at(i).isHighSurrogate() && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1));
            ++i;
        }
        needed = turnsDirection(QChar::direction(code));
    }
    if (!needed)
        return shown;
    QString isolated;
    isolated.reserve(shown.size() + 4);
    isolated += QChar(FirstStrongIsolate);
    // Embeddings and overrides need no count: the end of the enclosing isolate ends them too.
    int open = 0;  // isolates the text opened and has not closed
    for (const QChar c : shown) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirLRI || direction == QChar::DirRLI || direction == QChar::DirFSI) {
            ++open;
        } else if (direction == QChar::DirPDI) {
            if (open == 0)
                continue;  // it would close ours
            --open;
        }
        isolated += c;
    }
    // "a", U+2067, "b" thus gets two closing marks, one for its own isolate and one for ours.
    for (; open > 0; --open)
        isolated += QChar(PopDirectionalIsolate);
    isolated += QChar(PopDirectionalIsolate);
    return isolated;
}

}  // namespace quellmark
