// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodePageConversion.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quellmark::codepage {

namespace {

// Stateless: every call stands alone. ConvertInitialBom: a leading U+FEFF is a character like
// any other, not a byte order mark to drop, so texts keep every byte they had.
constexpr QStringConverter::Flags Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

}  // namespace

QByteArray canonicalName(const QByteArray &name)
{
    QStringEncoder encoder(name.constData(), Flags);
    QStringDecoder decoder(name.constData(), Flags);
    if (!encoder.isValid() || !decoder.isValid())
        return QByteArray();
    return QByteArray(encoder.name());
}

QByteArray encode(const QByteArray &canonical, QStringView text)
{
    QStringEncoder encoder(canonical.constData(), Flags);
    return encoder.encode(text);
}

QString decode(const QByteArray &canonical, QByteArrayView bytes)
{
    QStringDecoder decoder(canonical.constData(), Flags);
    return decoder.decode(bytes);
}

QString defaultName()
{
    return QStringLiteral("windows-1252");
}

}  // namespace quellmark::codepage
