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

template <typename Take> void DumpFolder::walk(Take take)
{
    ++walks_;
    for (StuckFile &stuck : stuck_)
        stuck.seen = false;
    walkError_ = walkEntries(take);
    if (walkError_)
        return;
    // The whole directory was seen: a stuck file no longer there is forgotten.
    stuck_.erase(std::remove_if(stuck_.begin(), stuck_.end(), [](const StuckFile &s) { return !s.seen; }),
                 stuck_.end());
}

#if defined(__unix__) || defined(__APPLE__)

// readdir with the entry types it gives: a folder of tens of thousands of files is walked
// without a system call per entry (std::filesystem adds one per dump and a path per entry).
template <typename Take> std::error_code DumpFolder::walkEntries(Take &take)
{
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(dir_.c_str()));
    if (!dir)
        return std::error_code(errno, std::generic_category());
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry)  // the end, or a failed search: no whole walk
            return errno == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
        const std::string_view name(entry->d_name);
        if (!isDumpFileName(name) || !isPlainFile(dir.get(), *entry))
            continue;
        const fs::path path = dir_ / name;
        if (isUnchangedStuck(path))
            continue;
        take(path);
    }
}

#else

template <typename Take> std::error_code DumpFolder::walkEntries(Take &take)
{
    std::error_code error;
    fs::directory_iterator it(dir_, error);
    if (error)
        return error;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return error;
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
    return error;
}

#endif

std::vector<fs::path> DumpFolder::dumps()
{
    std::vector<fs::path> found;
    walk([&](const fs::path &dump) { found.push_back(dump); });
    return found;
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
