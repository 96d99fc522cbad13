// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpLineScanner.h"

#include <algorithm>
#include <optional>

#include "ByteSearch.h"

namespace quellmark {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char EndOfFile = '\x1A';  // the DOS end-of-file mark: text after it is not the file's
constexpr std::size_t npos = std::string_view::npos;

// A line whose LF stands within this many raw bytes of its start is within the limit whatever
// CRs it holds, so it needs no counting of its characters.
constexpr std::size_t ShortLineWindow = MaxDumpLine + 1;

}  // namespace

DumpLineScanner::DumpLineScanner(HostSearch &result)
    : result_(result)
{ }

bool DumpLineScanner::feed(std::string_view bytes)
{
    if (ended_)
        return false;
    const std::size_t endMark = bytes.find(EndOfFile);
    if (endMark != npos)
        bytes = bytes.substr(0, endMark);

    bool reading = continuePending(bytes);
    if (reading) {
        const std::size_t lastLf = bytes.rfind(Lf);
        if (lastLf != npos) {
            reading = scanWholeLines(bytes.substr(0, lastLf + 1));
            bytes.remove_prefix(lastLf + 1);
        }
    }
    if (reading)
        reading = keepPending(bytes);
    if (!reading) {
        pending_.clear();
        ended_ = true;
        return false;
    }
    if (endMark != npos) {
        finish();
        return false;
    }
    return true;
}

void DumpLineScanner::finish()
{
    if (ended_)
        return;
    if (!pending_.empty())
        examineLine(pending_);
    pending_.clear();
    ended_ = true;
}

void DumpLineScanner::stop()
{
    pending_.clear();
    ended_ = true;
}

// Adds the characters of raw to the pending line, CRs dropped, stopping at one past the limit.
// Returns false when the line has gone past the limit: its first MaxDumpLine characters were
// examined and the reading has ended.
bool DumpLineScanner::keepPending(std::string_view raw)
{
    while (!raw.empty()) {
        const std::size_t cr = raw.find(Cr);
        const std::size_t room = MaxDumpLine + 1 - pending_.size();
        pending_.append(raw.substr(0, std::min(cr, room)));
        if (pending_.size() > MaxDumpLine) {
            examineLine(std::string_view(pending_).substr(0, MaxDumpLine));
            return false;
        }
        if (cr == npos)
            break;
        raw.remove_prefix(cr + 1);
    }
    return true;
}

// A line begun in an earlier piece ends at the first LF of this one. On return bytes holds what
// follows that LF (nothing when the line goes on).
bool DumpLineScanner::continuePending(std::string_view &bytes)
{
    if (pending_.empty())
        return true;  // a line of only CRs so far is the same as no line begun
    const std::size_t lf = bytes.find(Lf);
    if (!keepPending(bytes.substr(0, lf)))
        return false;
    if (lf == npos) {
        bytes = {};
        return true;
    }
    examineLine(pending_);
    pending_.clear();
    bytes.remove_prefix(lf + 1);
    return true;
}

// lines ends with LF. Runs of lines that are short and hold no CRs but right before their LF go
// to the fast search; any other line has its characters counted and copied without CRs.
bool DumpLineScanner::scanWholeLines(std::string_view lines)
{
    const std::size_t size = lines.size();
    std::size_t strayCr = findStrayCr(lines);
    std::size_t pos = 0;
    while (pos < size) {
        if (strayCr != npos && strayCr < pos)
            strayCr = findStrayCr(lines, pos);

        // Where the line with the next stray CR begins.
        std::size_t limit = size;
        if (strayCr != npos) {
            const std::size_t lfBefore = lines.rfind(Lf, strayCr);
            limit = (lfBefore == npos || lfBefore < pos) ? pos : lfBefore + 1;
        }
        // Skips whole windows of short lines: only the last LF of each window is looked for.
        std::size_t trouble = pos;
        while (trouble < limit) {
            const std::size_t window = std::min(ShortLineWindow, size - trouble);
            const std::size_t lastLf = lines.substr(trouble, window).rfind(Lf);
            if (lastLf == npos)
                break;  // a line of ShortLineWindow raw bytes or more
            trouble += lastLf + 1;
        }
        trouble = std::min(trouble, limit);

        scanCleanLines(lines.substr(pos, trouble - pos));
        if (trouble == size)
            break;
        const std::size_t lf = lines.find(Lf, trouble);
        if (!keepPending(lines.substr(trouble, lf - trouble)))
            return false;
        examineLine(pending_);
        pending_.clear();
        pos = lf + 1;
    }
    return true;
}

// Every line here is short and CRs can only stand right before its LF, where the trimming of
// the host drops them, so the lines are examined in place and only where the prefix occurs.
void DumpLineScanner::scanCleanLines(std::string_view lines)
{
    std::size_t pos = 0;
    std::size_t at;
    while ((at = findBytes(lines, AcceptPrefix, pos)) != npos) {
        const std::size_t lfBefore = lines.rfind(Lf, at);
        const std::size_t lineStart = lfBefore == npos ? 0 : lfBefore + 1;
        const std::size_t lf = lines.find(Lf, at + AcceptPrefix.size());
        examineLine(lines.substr(lineStart, lf - lineStart));
        pos = lf + 1;  // later occurrences on the same line do not count
    }
}

void DumpLineScanner::examineLine(std::string_view line)
{
    // A zero byte ends the line as far as its text goes.
    line = line.substr(0, line.find('\0'));
    if (std::optional<std::string> host = hostFromLine(line)) {
        result_.found = true;
        result_.host = std::move(*host);
    }
}

}  // namespace quellmark
