// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpFolder.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "DumpName.h"

namespace fs = std::filesystem;

namespace quellmark {

namespace {

struct FileState
{
    std::uintmax_t size;
    fs::file_time_type modified;
};

#if defined(__unix__) || defined(__APPLE__)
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
#endif

std::optional<FileState> stateOf(const fs::path &file)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error)
        return std::nullopt;
    const fs::file_time_type modified = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return FileState{size, modified};
}

}  // namespace

DumpFolder::DumpFolder(fs::path dir)
    : dir_(std::move(dir))
{ }

DumpFolder::~DumpFolder() = default;

template <typename Take> bool DumpFolder::walk(Take take, std::chrono::steady_clock::time_point deadline)
{
    std::error_code error;
    if (!walkEntries(take, deadline, error))
        return false;
    open_.reset();
    walkError_ = error;
    if (walkError_)
        return true;
    // The whole directory was seen: a stuck file no longer there is forgotten.
    stuck_.erase(std::remove_if(stuck_.begin(), stuck_.end(), [](const StuckFile &s) { return !s.seen; }),
                 stuck_.end());
    return true;
}

#if defined(__unix__) || defined(__APPLE__)

struct DumpFolder::OpenWalk
{
    std::unique_ptr<DIR, DirCloser> dir;
    bool opened = false;
};

// readdir with the entry types it gives: a folder of tens of thousands of files is walked
// without a system call per entry (std::filesystem adds one per dump and a path per entry).
template <typename Take>
bool DumpFolder::walkEntries(Take &take, std::chrono::steady_clock::time_point deadline, std::error_code &error)
{
    if (!open_->opened) {
        open_->opened = true;
        open_->dir.reset(::opendir(dir_.c_str()));
        if (!open_->dir) {
            error = std::error_code(errno, std::generic_category());
            return true;
        }
    }
    DIR *dir = open_->dir.get();
    for (std::size_t taken = 0;; ++taken) {
        if (taken % WalkBatch == 0 && taken > 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {  // the end, or a failed search: no whole walk
            error = errno == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
            return true;
        }
        const std::string_view name(entry->d_name);
        if (!isDumpFileName(name) || !isPlainFile(dir, *entry))
            continue;
        const fs::path path = dir_ / name;
        if (isUnchangedStuck(path))
            continue;
        take(path);
    }
}

#else

struct DumpFolder::OpenWalk
{
    fs::directory_iterator it;
    bool opened = false;
};

template <typename Take>
bool DumpFolder::walkEntries(Take &take, std::chrono::steady_clock::time_point deadline, std::error_code &error)
{
    fs::directory_iterator &it = open_->it;
    if (!open_->opened) {
        open_->opened = true;
        it = fs::directory_iterator(dir_, error);
        if (error)
            return true;
    }
    for (std::size_t taken = 0; it != fs::directory_iterator(); it.increment(error), ++taken) {
        if (error)
            return true;
        if (taken % WalkBatch == 0 && taken > 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        const fs::directory_entry &entry = *it;
        if (!isDumpName(entry.path()))
            continue;
        // The link's own type: a link to a dump is not a dump and is never followed.
        std::error_code typeError;
        const fs::file_status status = entry.symlink_status(typeError);
        if (typeError || !fs::is_regular_file(status))
            continue;
        if (isUnchangedStuck(entry.path()))
            continue;
        take(entry.path());
    }
    return true;
}

#endif

void DumpFolder::beginWalk()
{
    ++walks_;
    for (StuckFile &stuck : stuck_)
        stuck.seen = false;
    walked_.clear();
    open_ = std::make_unique<OpenWalk>();
}

bool DumpFolder::walkSome(std::chrono::steady_clock::time_point deadline)
{
    return !open_ || walk([&](const fs::path &dump) { walked_.push_back(dump); }, deadline);
}

std::vector<fs::path> DumpFolder::takeWalked()
{
    return std::exchange(walked_, {});
}

std::vector<fs::path> DumpFolder::dumps()
{
    beginWalk();
    walkSome(std::chrono::steady_clock::time_point::max());
    return takeWalked();
}

bool DumpFolder::remove(const fs::path &dump, std::error_code &error)
{
    error = removeFile(dump);
    if (error) {
        rememberStuck(dump);
        return false;
    }
    forgetStuck(dump);
    return true;
}

std::error_code DumpFolder::removeFile(const fs::path &file)
{
#if defined(__unix__) || defined(__APPLE__)
    // unlink, not remove: an empty directory put in the dump's place since the search is kept.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return {};
    return std::error_code(errno, std::generic_category());
#else
    std::error_code error;
    fs::remove(file, error);  // false without error when the file is already gone
    return error;
#endif
}

DumpFolder::StuckFile *DumpFolder::stuckEntry(const fs::path &name)
{
    const auto it = std::find_if(stuck_.begin(), stuck_.end(), [&](const StuckFile &s) { return s.name == name; });
    return it == stuck_.end() ? nullptr : &*it;
}

bool DumpFolder::isUnchangedStuck(const fs::path &file)
{
    StuckFile *stuck = stuckEntry(file.filename());
    if (!stuck)
        return false;
    stuck->seen = true;
    const std::optional<FileState> now = stateOf(file);
    return now && now->size == stuck->size && now->modified == stuck->modified;
}

void DumpFolder::rememberStuck(const fs::path &file)
{
    const std::optional<FileState> now = stateOf(file);
    if (!now) {
        forgetStuck(file);  // gone after all: nothing to pass over
        return;
    }
    if (StuckFile *stuck = stuckEntry(file.filename())) {
        stuck->size = now->size;
        stuck->modified = now->modified;
        return;
    }
    stuck_.push_back(StuckFile{file.filename(), now->size, now->modified, true});
}

void DumpFolder::forgetStuck(const fs::path &file)
{
    const fs::path name = file.filename();
    stuck_.erase(std::remove_if(stuck_.begin(), stuck_.end(), [&](const StuckFile &s) { return s.name == name; }),
                 stuck_.end());
}

}  // namespace quellmark
