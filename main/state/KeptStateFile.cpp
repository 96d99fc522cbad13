// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptStateFile.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include "StateText.h"

namespace quellmark {

namespace {

// Turns the kept items into the lines of a text file and reads them back. format() writes this
// header first and parse() accepts nothing else as the first line, so the two must change
// together. Each item's line holds its key, the fingerprint from keptFingerprint() and the escaped
// value, in that order. parse() gives up at the first line it cannot read, so a caller gets either
// the whole state or none of it.
constexpr std::string_view Header = "quellmark-server kept state 1";

// SHA-256 gives 32 bytes, thus 64 hex digits, and toHex() writes them in lowercase; capitals are
// refused.
bool isFingerprint(std::string_view text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

bool KeptStateFile::empty() const
{
    for (const auto &entry : entries)
        if (entry)
            return false;
    return true;
}

std::string KeptStateFile::format() const
{
    std::string text = std::string(Header) + "\n";
    text += "# What the operator set while the server ran, taken up at its next start.\n";
    text += "# Written by quellmark-server; `quellmark-ctl forget` removes it.\n";
    text += "codepage " + escapeStateText(codePage, true) + "\n";
    text += "written " + escapeStateText(written, true) + "\n";
    // The value comes last because it may hold blanks: parse() splits only at the first two of the
    // line.
    for (std::size_t i = 0; i < KeptItemCount; ++i)
        if (entries[i])
            text += std::string(KeptItemKeys[i]) + ' ' + entries[i]->base + ' '
                + escapeStateText(entries[i]->value, true) + '\n';
    return text;
}

std::optional<KeptStateFile> KeptStateFile::parse(std::string_view bytes, std::string &error)
{
    KeptStateFile file;
    std::size_t number = 0;
    while (!bytes.empty()) {
        const std::string_view line = takeStateLine(bytes);
        // Comments and empty lines count too, so that the number in an error is the line an editor
        // shows.
        ++number;
        if (number == 1) {
            if (line != Header) {
                error = "not a kept state file of this version (its first line is not \"" + std::string(Header) + "\")";
                return std::nullopt;
            }
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        // A line without a blank is all key, with an empty rest: for an item that means no
        // fingerprint and an error, for "written" an empty text.
        const std::size_t blank = line.find(' ');
        const std::string_view key = line.substr(0, blank);
        const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        const auto bad = [&error, number](const std::string &why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        if (key == "codepage" || key == "written") {
            std::optional<std::string> value = unescapeStateText(rest);
            if (!value)
                return bad("a bad escape");
            (key == "codepage" ? file.codePage : file.written) = std::move(*value);
            continue;
        }
        for (std::size_t i = 0; i < KeptItemCount; ++i) {
            if (key != KeptItemKeys[i])
                continue;
            const std::size_t valueStart = rest.find(' ');
            const std::string_view base = rest.substr(0, valueStart);
            if (!isFingerprint(base))
                return bad("no fingerprint after \"" + std::string(key) + "\"");
            std::optional<std::string> value = unescapeStateText(
                valueStart == std::string_view::npos ? std::string_view() : rest.substr(valueStart + 1));
            if (!value)
                return bad("a bad escape");
            // When a key comes twice, the later line replaces the earlier.
            file.entries[i] = Entry{std::move(*value), std::string(base)};
        }
    }
    // No line was read, so the header test in the loop never ran; without this an empty file would
    // pass as a state with no entries.
    if (number == 0) {
        error = "the file is empty";
        return std::nullopt;
    }
    return file;
}

std::string keptFingerprint(std::string_view bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace quellmark
