// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmark {

// The 8-bit code page of the players' companion clients (Windows programs): the one place where
// the window's text becomes the bytes on the wire and back. The conversion is the system's
// (CodePageConversion.h): Qt's QStringEncoder/QStringDecoder, which on Debian reaches the
// windows-125x code pages through ICU; on Windows the system's own code pages, substituting as
// ICU does.
//
// - Names are the library's: "windows-1252", "CP1252", "WINDOWS-1250", "utf-8" ... (case does not
//   matter); name() gives the canonical form ("windows-1252", "UTF-8").
// - Only ASCII-compatible encodings are accepted (plain ASCII and CR LF encode to themselves),
//   since the frames' letters, separators and fixed texts are ASCII bytes. UTF-16, UTF-32 and
//   EBCDIC pages are therefore rejected like unknown names.
// - A character the code page cannot hold becomes the code page's substitution byte as ICU
//   defines it: for windows-1250, -1251 and -1252 that is 0x1A (SUB, a control character), one
//   byte per character, also for a character outside the BMP such as an emoji. A Windows client
//   shows it as a box or not at all; it is not '?'. Invisible characters the page lacks
//   (zero-width space, U+FEFF) are left out, as is a lone surrogate at the very end of a text.
//   UTF-8 holds every character.
// - Decoding never fails. windows-1250/1251/1252 give every one of the 256 bytes a character
//   (their few unassigned bytes become the C1 control with the same number), so bytes decoded
//   and encoded again come back unchanged. Bytes that are not valid UTF-8 decode to U+FFFD.
class PlayersCodePage
{
public:
    // The page unless --codepage says: windows-1252; on Windows the system's ANSI code page.
    static QString defaultName();

    // The code page of that name, or nullopt if the library does not know it or it is not
    // ASCII-compatible.
    static std::optional<PlayersCodePage> named(const QString &name);

    QString name() const;
    // Whether a character may take several bytes, so that a cut must not split one.
    bool isUtf8() const;
    std::string encode(const QString &text) const;
    // The characters of text that the code page cannot hold, in order: where each stands (in
    // UTF-16 units), how long it is, and the bytes it goes out as instead (the substitution byte,
    // or nothing for a character that is left out).
    struct Unheld
    {
        int position = 0;
        int length = 1;
        std::string sentAs;
    };
    std::vector<Unheld> unheld(QStringView text) const;
    QString decode(std::string_view bytes) const;

private:
    explicit PlayersCodePage(QByteArray canonicalName);

    QByteArray name_;
};

}  // namespace quellmark
