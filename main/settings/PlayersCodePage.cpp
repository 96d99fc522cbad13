// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayersCodePage.h"

#include "CodePageConversion.h"

namespace quellmark {

namespace {

bool isAsciiCompatible(const QByteArray &name)
{
    QByteArray ascii("\t\r\n");
    for (char c = 0x20; c < 0x7f; ++c)
        ascii.append(c);
    const QString text = codepage::decode(name, ascii);
    return text == QLatin1String(ascii) && codepage::encode(name, text) == ascii;
}

}  // namespace

std::optional<PlayersCodePage> PlayersCodePage::named(const QString &name)
{
    const QByteArray requested = name.toLatin1();
    // The library looks names up as C strings: a NUL or a character beyond ASCII would make it
    // look up something other than what was asked for.
    for (QChar c : name)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return std::nullopt;
    if (name.isEmpty())
        return std::nullopt;
    const QByteArray canonical = codepage::canonicalName(requested);
    if (canonical.isEmpty() || !isAsciiCompatible(canonical))
        return std::nullopt;
    return PlayersCodePage(canonical);
}

QString PlayersCodePage::defaultName()
{
    return codepage::defaultName();
}

PlayersCodePage::PlayersCodePage(QByteArray canonicalName)
    : name_(std::move(canonicalName))
{ }

bool PlayersCodePage::isUtf8() const
{
    return name_.compare("UTF-8", Qt::CaseInsensitive) == 0;
}

QString PlayersCodePage::name() const
{
    return QString::fromLatin1(name_);
}

std::string PlayersCodePage::encode(const QString &text) const
{
    const QByteArray bytes = codepage::encode(name_, text);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::vector<PlayersCodePage::Unheld> PlayersCodePage::unheld(QStringView text) const
{
    std::vector<Unheld> found;
    for (int at = 0; at < text.size();) {
        const int length = at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
        const QStringView character = text.mid(at, length);
        // ASCII is in every page accepted; anything else holds when it comes back from its bytes.
        if (character[0].unicode() >= 0x80) {
            const QByteArray bytes = codepage::encode(name_, character);
            if (codepage::decode(name_, bytes) != character)
                found.push_back({at, length, std::string(bytes.constData(), std::size_t(bytes.size()))});
        }
        at += length;
    }
    return found;
}

QString PlayersCodePage::decode(std::string_view bytes) const
{
    return codepage::decode(name_, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace quellmark
