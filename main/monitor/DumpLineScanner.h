#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "monitor/DumpReader.h"

namespace quellmark {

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

    bool ended() const { return ended_; }

private:
    bool scanWholeLines(std::string_view lines);
    void scanCleanLines(std::string_view lines);
    bool examineRawLine(std::string_view raw, bool endsAtLf);
    bool continuePending(std::string_view &bytes);
    bool keepPending(std::string_view tail);
    void examineLine(std::string_view line);

    HostSearch &result_;
    std::string pending_;  // the line begun in an earlier piece, CRs already dropped
    bool ended_ = false;
};

constexpr std::size_t MaxDumpLine = 999;

}  // namespace quellmark
