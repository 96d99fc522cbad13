// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quellmark {

// The system's conversion between text and the bytes of one 8-bit code page, behind
// PlayersCodePage. One implementation per system:
// - Unix (CodePageConversionUnix.cpp): Qt's QStringEncoder and QStringDecoder, which reach the
//   windows-125x pages through ICU, with ICU's substitution.
// - Windows (CodePageConversionWindows.cpp): the system's own code pages (Qt for Windows is built
//   without ICU), made to substitute as ICU does: one 0x1A per character a page cannot hold, a
//   character outside the BMP included; nothing for an invisible one (Unicode's default
//   ignorable code points). UTF-8 is Qt's own on both.
namespace codepage {

// The canonical name of the code page name stands for ("cp1252" -> "windows-1252"), or empty when
// the system has no such page. name is ASCII.
QByteArray canonicalName(const QByteArray &name);
// text in the page called canonical; a character it cannot hold becomes its substitution.
QByteArray encode(const QByteArray &canonical, QStringView text);
// Never fails: bytes without a character become U+FFFD.
QString decode(const QByteArray &canonical, QByteArrayView bytes);

// The page the players' clients use unless --codepage says: windows-1252 on Unix; on Windows the
// system's ANSI code page (windows-1252 on a Western system), or windows-1252 when that is no
// 8-bit page.
QString defaultName();

}  // namespace codepage

}  // namespace quellmark
