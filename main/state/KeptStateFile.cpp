// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptStateFile.h"

#include <QByteArrayView>
#include <QCryptographicHash>

namespace quellmark {

namespace {

constexpr std::string_view Header = "quellmark-server kept state 1";

std::string escaped(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            text += "\\\\";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (byte < 0x20 || byte >= 0x7f) {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xf];
        } else
            text += c;
    }
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            bytes += '\\';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'x': {
            const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return bytes;
}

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
    text += "codepage " + escaped(codePage) + "\n";
    text += "written " + escaped(written) + "\n";
    for (std::size_t i = 0; i < KeptItemCount; ++i)
        if (entries[i])
            text += std::string(KeptItemKeys[i]) + ' ' + entries[i]->base + ' ' + escaped(entries[i]->value) + '\n';
    return text;
}

std::optional<KeptStateFile> KeptStateFile::parse(std::string_view bytes, std::string &error)
{
    KeptStateFile file;
    std::size_t number = 0;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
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
        const std::size_t blank = line.find(' ');
        const std::string_view key = line.substr(0, blank);
        const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        const auto bad = [&error, number](const std::string &why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        if (key == "codepage" || key == "written") {
            std::optional<std::string> value = unescaped(rest);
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
            std::optional<std::string> value =
                unescaped(valueStart == std::string_view::npos ? std::string_view() : rest.substr(valueStart + 1));
            if (!value)
                return bad("a bad escape");
            file.entries[i] = Entry{std::move(*value), std::string(base)};
        }
    }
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
