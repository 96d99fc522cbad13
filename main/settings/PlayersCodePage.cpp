// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayersCodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quellmark {

namespace {

// Stateless: every call stands alone. ConvertInitialBom: a leading U+FEFF is a character like
// any other, not a byte order mark to drop, so texts keep every byte they had.
constexpr QStringConverter::Flags Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

bool isAsciiCompatible(QStringEncoder &encoder, QStringDecoder &decoder)
{
    QByteArray ascii("\t\r\n");
    for (char c = 0x20; c < 0x7f; ++c)
        ascii.append(c);
    const QString text = decoder.decode(ascii);
    const QByteArray back = encoder.encode(text);
    return !decoder.hasError() && !encoder.hasError() && text == QLatin1String(ascii) && back == ascii;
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
    QStringEncoder encoder(requested.constData(), Flags);
    QStringDecoder decoder(requested.constData(), Flags);
    if (name.isEmpty() || !encoder.isValid() || !decoder.isValid() || !isAsciiCompatible(encoder, decoder))
        return std::nullopt;
    return PlayersCodePage(QByteArray(encoder.name()));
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
    QStringEncoder encoder(name_.constData(), Flags);
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::vector<PlayersCodePage::Unheld> PlayersCodePage::unheld(QStringView text) const
{
    std::vector<Unheld> found;
    QStringEncoder encoder(name_.constData(), Flags);
    QStringDecoder decoder(name_.constData(), Flags);
    for (int at = 0; at < text.size();) {
        const int length = at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
        const QStringView character = text.mid(at, length);
        // ASCII is in every page accepted; anything else holds when it comes back from its bytes.
        if (character[0].unicode() >= 0x80) {
            const QByteArray bytes = encoder.encode(character);
            if (QString(decoder.decode(bytes)) != character)
                found.push_back({at, length, std::string(bytes.constData(), std::size_t(bytes.size()))});
        }
        at += length;
    }
    return found;
}

QString PlayersCodePage::decode(std::string_view bytes) const
{
    QStringDecoder decoder(name_.constData(), Flags);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace quellmark
