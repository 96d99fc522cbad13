// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "DumpLineScanner.h"
#include "DumpReader.h"

namespace quellmark {

// One dump on disk being read, a piece at a time, so that a reading can stop at a slice's
// deadline and go on in the next slice with the same open file.
//
// The dump is read no further than the size it had when it was opened: a game that goes on
// writing to it cannot keep the reading going. A last line without LF counts as a line only when
// the file still has that size once the reading gets there; if the file has grown (or shrunk)
// meanwhile, that line may be half written and is not examined.
//
// A dump that cannot be opened or read yields no more lines, and error() says why. A dump gone
// since the search, a link put in its place or anything else that is no plain file is no dump
// any more: it yields no line either, and no error.
class DumpFileReading
{
public:
    // Opens file; a file that cannot be opened, or anything but a plain file, yields no line.
    DumpFileReading(const std::filesystem::path &file, HostSearch &result, std::size_t chunkBytes = DumpReadChunk);
    ~DumpFileReading();

    DumpFileReading(const DumpFileReading &) = delete;
    DumpFileReading &operator=(const DumpFileReading &) = delete;

    // Reads the next piece. Returns false once the reading has ended and the file is closed.
    bool readMore();

    // Why the file could not be opened or read to its end; empty when nothing failed.
    const std::error_code &error() const { return error_; }

private:
    struct FileCloser
    {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };

    void end();
    bool sizeUnchanged() const;

    std::unique_ptr<std::FILE, FileCloser> stream_;
    DumpLineScanner scanner_;
    std::unique_ptr<char[]> buffer_;
    std::size_t chunkBytes_;
    std::uintmax_t sizeAtOpen_ = 0;  // the most that is read of the file
    std::uintmax_t consumed_ = 0;
    std::error_code error_;
};

}  // namespace quellmark
