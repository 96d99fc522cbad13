// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpLineScanner.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quellmark {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char EndOfFile = '\x1A';  // the DOS end-of-file mark: text after it is not the file's
constexpr std::size_t npos = std::string_view::npos;

}  // namespace

DumpLineScanner::DumpLineScanner(HostSearch &result)
    : result_(result)
{ }

bool DumpLineScanner::feed(std::string_view bytes)
{
    if (ended_)
        return false;
    const std::size_t endMark = bytes.find(EndOfFile);
    bytes = bytes.substr(0, endMark);
    for (std::size_t lf; (lf = bytes.find(Lf)) != npos; bytes.remove_prefix(lf + 1)) {
        if (!addToLine(bytes.substr(0, lf)))
            return false;
        examineLine(line_);
        line_.clear();
    }
    if (!addToLine(bytes))
        return false;
    if (endMark != npos)
        finish();
    return !ended_;
}

void DumpLineScanner::finish()
{
    if (!ended_ && !line_.empty())
        examineLine(line_);
    stop();
}

void DumpLineScanner::stop()
{
    line_.clear();
    ended_ = true;
}

// Adds text, a part of a line without LF, to the line, its CRs dropped. A line that goes past
// MaxDumpLine characters ends the reading once its first MaxDumpLine have been examined; then
// the result is false. The line never holds more than one character past the limit.
bool DumpLineScanner::addToLine(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t cr = text.find(Cr);
        const std::size_t room = MaxDumpLine + 1 - line_.size();
        line_.append(text.substr(0, std::min(cr, room)));
        if (line_.size() > MaxDumpLine) {
            examineLine(std::string_view(line_).substr(0, MaxDumpLine));
            stop();
            return false;
        }
        if (cr == npos)
            break;
        text.remove_prefix(cr + 1);
    }
    return true;
}

void DumpLineScanner::examineLine(std::string_view line)
{
    // A zero byte ends the line as far as its text goes.
    if (std::optional<std::string> host = hostFromLine(line.substr(0, line.find('\0')))) {
        result_.found = true;
        result_.host = std::move(*host);
    }
}

}  // namespace quellmark
