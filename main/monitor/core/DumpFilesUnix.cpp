// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpFiles.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DumpName.h"

namespace fs = std::filesystem;

namespace quellmark {

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// The entry's own type: a link to a dump is not a dump and is never followed.
bool isPlainFile(DIR *dir, const dirent &entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat status;
    return ::fstatat(::dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

struct DumpSearch::System
{
    std::unique_ptr<DIR, DirCloser> stream;
};

DumpSearch::DumpSearch(fs::path dir)
    : dir_(std::move(dir))
{ }

DumpSearch::~DumpSearch() = default;

// readdir with the entry types it gives: a folder of tens of thousands of files is walked
// without a system call per entry (std::filesystem adds one per dump and a path per entry).
bool DumpSearch::next(std::size_t atMost, const std::function<void(const fs::path &)> &take)
{
    if (over_)
        return true;
    if (!system_) {
        system_ = std::make_unique<System>();
        system_->stream.reset(::opendir(dir_.c_str()));
        if (!system_->stream) {
            error_ = std::error_code(errno, std::generic_category());
            over_ = true;
            return true;
        }
    }
    DIR *stream = system_->stream.get();
    for (std::size_t looked = 0; looked < std::max<std::size_t>(atMost, 1); ++looked) {
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {  // the end, or a failed search: no whole walk
            error_ = errno == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
            system_.reset();
            over_ = true;
            return true;
        }
        const std::string_view name(entry->d_name);
        if (isDumpFileName(name) && isPlainFile(stream, *entry))
            take(dir_ / name);
    }
    return false;
}

std::error_code removeDump(const fs::path &file)
{
    // unlink, not remove: an empty directory put in the dump's place since the search is kept.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return {};
    return std::error_code(errno, std::generic_category());
}

std::FILE *openDump(const fs::path &file, std::uintmax_t &size, std::error_code &error)
{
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
}

bool dumpHasSize(std::FILE *stream, std::uintmax_t size)
{
    struct stat status;
    return ::fstat(::fileno(stream), &status) == 0 && std::uintmax_t(status.st_size) == size;
}

}  // namespace quellmark
