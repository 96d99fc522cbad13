// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpFileReading.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quellmark {

namespace {

// The folder's search saw a plain file, but another one may stand under the name by now: a
// link is not followed, and a fifo is not waited on, which would hold the server for good.
// size is the file's size at the open. error says why a dump could not be opened; it stays
// empty for one that is gone or is no plain file any more.
std::FILE *openPlainFile(const std::filesystem::path &file, std::uintmax_t &size, std::error_code &error)
{
#if defined(__unix__) || defined(__APPLE__)
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ELOOP)  // ELOOP: a link, which O_NOFOLLOW does not open
            error.assign(errno, std::generic_category());
        return nullptr;
    }
    struct stat status;
    std::FILE *stream = nullptr;
    if (::fstat(fd, &status) != 0) {
        error.assign(errno, std::generic_category());
    } else if (S_ISREG(status.st_mode)) {
        size = std::uintmax_t(status.st_size);
        stream = ::fdopen(fd, "rb");
        if (!stream)
            error.assign(errno, std::generic_category());
    }
    if (!stream)
        ::close(fd);
    return stream;
#else
    size = std::filesystem::file_size(file, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            error.clear();
        return nullptr;
    }
    std::FILE *stream = std::fopen(file.string().c_str(), "rb");
    if (!stream)
        error.assign(errno, std::generic_category());
    return stream;
#endif
}

}  // namespace

DumpFileReading::DumpFileReading(const std::filesystem::path &file, HostSearch &result, std::size_t chunkBytes)
    : scanner_(result)
    , chunkBytes_(std::max<std::size_t>(chunkBytes, 1))
{
    stream_.reset(openPlainFile(file, sizeAtOpen_, error_));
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
#if defined(__unix__) || defined(__APPLE__)
    struct stat status;
    return ::fstat(::fileno(stream_.get()), &status) == 0 && std::uintmax_t(status.st_size) == sizeAtOpen_;
#else
    return consumed_ == sizeAtOpen_;
#endif
}

}  // namespace quellmark
