// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodePageConversion.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <windows.h>

#include <optional>

namespace quellmark::codepage {

namespace {

constexpr QStringConverter::Flags Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// What ICU puts for a character a page cannot hold, and what the clients then show as a box.
constexpr char Substitution = '\x1a';

// Unicode's Default_Ignorable_Code_Point: characters that show nothing. A page that cannot hold
// one leaves it out rather than putting a visible substitute in its place.
bool isDefaultIgnorable(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5)
        || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0
        || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)
        || (c >= 0xE0000 && c <= 0xE0FFF);
}

// The code pages Qt converts itself, as it does on every system: UTF-8 and Latin-1.
std::optional<QStringConverter::Encoding> qtEncoding(const QByteArray &name)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForName(name.constData());
    if (encoding && *encoding == QStringConverter::System)
        return std::nullopt;
    return encoding;
}

// The number after prefix, if name is prefix and a number.
std::optional<UINT> numberAfter(const QByteArray &name, const char *prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const uint number = name.mid(qsizetype(qstrlen(prefix))).toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        return std::nullopt;
    return UINT(number);
}

// The Windows code page a name (in lower case) stands for.
std::optional<UINT> codePageNumber(const QByteArray &name)
{
    for (const char *prefix : {"windows-", "cp", "ibm", "x-cp"})
        if (const std::optional<UINT> number = numberAfter(name, prefix))
            return number;
    for (const char *prefix : {"iso-8859-", "iso8859-"})
        if (const std::optional<UINT> part = numberAfter(name, prefix); part && *part >= 2 && *part <= 16)
            return 28590 + *part;
    if (name == "koi8-r")
        return 20866;
    if (name == "koi8-u")
        return 21866;
    if (name == "us-ascii" || name == "ascii")
        return 20127;
    return std::nullopt;
}

// The name a code page goes by, as ICU names it.
QByteArray nameOf(UINT page)
{
    if (page == 874 || (page >= 1250 && page <= 1258))
        return "windows-" + QByteArray::number(page);
    if (page >= 28592 && page <= 28606)
        return "ISO-8859-" + QByteArray::number(page - 28590);
    if (page == 20866)
        return "KOI8-R";
    if (page == 21866)
        return "KOI8-U";
    if (page == 20127)
        return "US-ASCII";
    return "cp" + QByteArray::number(page);
}

// Whether the system has the page, and it takes one byte per character.
bool isSingleBytePage(UINT page)
{
    CPINFO information{};
    return ::IsValidCodePage(page) && ::GetCPInfo(page, &information) && information.MaxCharSize == 1;
}

std::optional<UINT> systemPage(const QByteArray &canonical)
{
    return codePageNumber(canonical.toLower());
}

}  // namespace

QByteArray canonicalName(const QByteArray &name)
{
    if (const std::optional<QStringConverter::Encoding> encoding = qtEncoding(name))
        return QByteArray(QStringConverter::nameForEncoding(*encoding));
    const std::optional<UINT> page = codePageNumber(name.toLower());
    if (!page || !isSingleBytePage(*page))
        return QByteArray();
    return nameOf(*page);
}

QByteArray encode(const QByteArray &canonical, QStringView text)
{
    if (const std::optional<QStringConverter::Encoding> encoding = qtEncoding(canonical)) {
        QStringEncoder encoder(*encoding, Flags);
        return encoder.encode(text);
    }
    const UINT page = systemPage(canonical).value_or(CP_ACP);
    QByteArray bytes;
    bytes.reserve(text.size());
    // One character at a time, so that a character outside the BMP is one substitute, as with
    // ICU, and no best-fit look-alike ever stands in for one the page lacks.
    for (qsizetype at = 0; at < text.size();) {
        const QChar c = text[at];
        if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
            ++at;
            continue;
        }
        const bool pair = c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const int units = pair ? 2 : 1;
        const char32_t code = pair ? QChar::surrogateToUcs4(c, text[at + 1]) : char32_t(c.unicode());
        at += units;
        if (!pair && c.isSurrogate()) {
            bytes.append(Substitution);
            continue;
        }
        char converted[8];
        BOOL substituted = FALSE;
        const char fallback[2] = {Substitution, '\0'};
        const int length = ::WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS,
                                                 reinterpret_cast<const wchar_t *>(text.data() + at - units), units,
                                                 converted, sizeof converted, fallback, &substituted);
        if (length == 1 && !substituted)
            bytes.append(converted[0]);
        else if (!isDefaultIgnorable(code))
            bytes.append(Substitution);
    }
    return bytes;
}

QString decode(const QByteArray &canonical, QByteArrayView bytes)
{
    if (const std::optional<QStringConverter::Encoding> encoding = qtEncoding(canonical)) {
        QStringDecoder decoder(*encoding, Flags);
        return decoder.decode(bytes);
    }
    if (bytes.isEmpty())
        return QString();
    const UINT page = systemPage(canonical).value_or(CP_ACP);
    // A single-byte page gives each byte a character: as many units as bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    const int length = ::MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()),
                                             reinterpret_cast<wchar_t *>(text.data()), int(text.size()));
    text.resize(length);
    return text;
}

QString defaultName()
{
    const UINT page = ::GetACP();
    if (page == CP_UTF8)
        return QStringLiteral("UTF-8");
    return QString::fromLatin1(isSingleBytePage(page) ? nameOf(page) : QByteArray("windows-1252"));
}

}  // namespace quellmark::codepage
