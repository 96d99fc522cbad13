// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "DumpReader.h"

namespace quellmark {

// The most characters a dump line may hold; reading a dump ends at a longer line.
constexpr std::size_t MaxDumpLine = 999;

// The console text rules of a dump, applied to its bytes as they arrive in pieces of any size:
// CR bytes are dropped, a 0x1A byte ends the file, lines end at LF, and a line holds at most
// MaxDumpLine characters; a longer line is examined up to that limit and ends the reading.
// Each line is examined up to its first zero byte.
class DumpLineScanner
{
public:
    explicit DumpLineScanner(HostSearch &result);

    // Takes the next bytes of the file. Returns false once the reading has ended; the bytes
    // of later calls are then ignored.
    bool feed(std::string_view bytes);

    // The end of the file: a last line without LF is examined too.
    void finish();

    // The reading stops where the file may still be being written: a last line without LF may be
    // half written, so it is not examined.
    void stop();

    bool ended() const { return ended_; }

private:
    bool addToLine(std::string_view text);
    void examineLine(std::string_view line);

    HostSearch &result_;
    // The line read so far, without its CRs.
    std::string line_;
    bool ended_ = false;
};

}  // namespace quellmark
