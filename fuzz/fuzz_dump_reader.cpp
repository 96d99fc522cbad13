// SPDX-License-Identifier: GPL-3.0-or-later
// The console dump reader on any bytes a dump may hold.
//
// Input: the dump's bytes, as they are (the seed corpus holds plain dumps).
//
// The reader, which takes a line at a time, is held against the console text rules applied a byte
// at a time: both must find the same game host. The same bytes are also given to the line
// scanner in pieces whose sizes are taken from the bytes themselves, as a file read would split
// them. The host found is short, trimmed, and free of the bytes that end or leave a line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DumpLineScanner.h"
#include "DumpReader.h"
#include "FuzzInput.h"
#include "PlainDumpReading.h"

using namespace quellmark;
using quellmark::test::plainReading;

namespace {

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

void checkHost(const HostSearch &search)
{
    if (!search.found) {
        FUZZ_CHECK(search.host.empty());
        return;
    }
    const std::string &host = search.host;
    FUZZ_CHECK(host.size() < 1000);  // from one line of the line buffer
    FUZZ_CHECK(host.find_first_of(std::string_view("\0\r\n\x1A", 4)) == std::string::npos);
    FUZZ_CHECK(host.empty() || (!isBlank(host.front()) && !isBlank(host.back())));
}

// Piece sizes from 1 to 1021 bytes, each taken from the byte where the piece starts: pieces end
// inside lines, at their LFs and near the line limit.
HostSearch scanInPieces(std::string_view content)
{
    HostSearch result;
    DumpLineScanner scanner(result);
    bool reading = true;
    std::size_t from = 0;
    while (from < content.size()) {
        const std::size_t size = 1 + std::size_t(static_cast<unsigned char>(content[from])) * 4;
        const fuzz::ExactCopy piece(content.substr(from, size));
        const bool wasEnded = scanner.ended();
        reading = scanner.feed(piece.view());
        FUZZ_CHECK(!wasEnded || !reading);  // once ended, the reading stays ended
        FUZZ_CHECK(reading == !scanner.ended());
        from += piece.view().size();
    }
    scanner.finish();
    FUZZ_CHECK(scanner.ended());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char *>(data), size);
    const HostSearch expected = plainReading(content);

    HostSearch whole;
    scanDumpBytes(content, whole);
    checkHost(whole);
    FUZZ_CHECK(whole.found == expected.found && whole.host == expected.host);

    const HostSearch pieces = scanInPieces(content);
    FUZZ_CHECK(pieces.found == expected.found && pieces.host == expected.host);
    return 0;
}
