// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpReader.h"

#include "DumpLineScanner.h"

namespace quellmark {

namespace {

bool isBlank(char c)
{
    // Where char is signed, bytes from 0x80 up would compare as negative without the cast and be
    // trimmed from the host.
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

std::optional<std::string> hostFromLine(std::string_view line)
{
    const std::size_t at = line.find(AcceptPrefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    // With only blanks after the prefix the result is an empty string, not nullopt, so it still
    // replaces an earlier host.
    std::string_view host = line.substr(at + AcceptPrefix.size());
    while (!host.empty() && isBlank(host.front()))
        host.remove_prefix(1);
    while (!host.empty() && isBlank(host.back()))
        host.remove_suffix(1);
    // The relay cuts it to what a game host frame holds.
    return std::string(host);
}

void scanDumpBytes(std::string_view content, HostSearch &result)
{
    DumpLineScanner scanner(result);
    scanner.feed(content);
    // Examines a last line without LF; does nothing more if feed already ended the reading.
    scanner.finish();
}

}  // namespace quellmark
