// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpFileReading.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "DumpFiles.h"

namespace quellmark {

DumpFileReading::DumpFileReading(const std::filesystem::path &file, HostSearch &result, std::size_t chunkBytes)
    : scanner_(result)
    , chunkBytes_(std::max<std::size_t>(chunkBytes, 1))
{
    stream_.reset(openDump(file, sizeAtOpen_, error_));
    if (!stream_)
        return;
    // The stream's own buffer would only add a copy: every read asks for a whole chunk.
    std::setvbuf(stream_.get(), nullptr, _IONBF, 0);
    buffer_.reset(new char[chunkBytes_]);
}

DumpFileReading::~DumpFileReading() = default;

bool DumpFileReading::readMore()
{
    if (!stream_)
        return false;
    const std::size_t want = std::size_t(std::min<std::uintmax_t>(chunkBytes_, sizeAtOpen_ - consumed_));
    errno = 0;
    const std::size_t got = want == 0 ? 0 : std::fread(buffer_.get(), 1, want, stream_.get());
    if (got < want && std::ferror(stream_.get()))
        error_.assign(errno != 0 ? errno : EIO, std::generic_category());
    consumed_ += got;
    if (got > 0 && !scanner_.feed(std::string_view(buffer_.get(), got))) {
        end();  // the line rules ended the reading
        return false;
    }
    if (got < want || consumed_ == sizeAtOpen_) {
        // The file's end as far as this reading goes, or a read error, after which the last line
        // may be cut short.
        if (!error_ && sizeUnchanged())
            scanner_.finish();
        else
            scanner_.stop();
        end();
        return false;
    }
    return true;
}

void DumpFileReading::end()
{
    stream_.reset();
    buffer_.reset();
}

bool DumpFileReading::sizeUnchanged() const
{
    return dumpHasSize(stream_.get(), sizeAtOpen_);
}

}  // namespace quellmark
