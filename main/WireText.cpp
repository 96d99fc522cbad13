/*
 * Converts between QString and local 8-bit bytes; a memo's "\n" leaves as CR LF, so "a\nb" becomes
 * four bytes.
 */
#include "WireText.h"

#include <QPlainTextEdit>

namespace quellmark {

std::string toWire(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

std::string memoToWire(const QPlainTextEdit *memo)
{
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return toWire(text);
}

QString fromWire(std::string_view bytes)
{
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace quellmark
