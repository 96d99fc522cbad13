// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpFolder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "DumpFiles.h"

namespace fs = std::filesystem;

namespace quellmark {

namespace {

struct FileState
{
    std::uintmax_t size;
    fs::file_time_type modified;
};

// Gives nullopt when either query fails. The error_code overloads report a failure without
// throwing, so a dump that vanishes between the two calls is simply a file without a state.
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

// Returns true once the walk is over, whether it reached the end or failed; walkError_ tells
// which.
bool DumpFolder::walk(std::chrono::steady_clock::time_point deadline)
{
    const auto take = [this](const fs::path &dump) {
        if (!isUnchangedStuck(dump))
            walked_.push_back(dump);
    };
    // The clock is read only after a batch, so even a call past its deadline moves the walk on by
    // one batch.
    while (!open_->next(WalkBatch, take))
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    // Read before the reset, which destroys the search and its error. After a failed walk the
    // stuck list stays whole, since an unseen file may just not have been reached.
    walkError_ = open_->error();
    open_.reset();
    if (walkError_)
        return true;
    // The whole directory was seen: a stuck file no longer there is forgotten.
    stuck_.erase(std::remove_if(stuck_.begin(), stuck_.end(), [](const StuckFile &s) { return !s.seen; }),
                 stuck_.end());
    return true;
}

void DumpFolder::beginWalk()
{
    ++walks_;
    for (StuckFile &stuck : stuck_)
        stuck.seen = false;
    walked_.clear();
    open_ = std::make_unique<DumpSearch>(dir_);
}

bool DumpFolder::walkSome(std::chrono::steady_clock::time_point deadline)
{
    return !open_ || walk(deadline);
}

std::vector<fs::path> DumpFolder::takeWalked()
{
    return std::exchange(walked_, {});
}

std::vector<fs::path> DumpFolder::dumps()
{
    beginWalk();
    // With the latest possible deadline the walk runs to its end in this one call.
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
    return removeDump(file);
}

DumpFolder::StuckFile *DumpFolder::stuckEntry(const fs::path &name)
{
    const auto it = std::find_if(stuck_.begin(), stuck_.end(), [&](const StuckFile &s) { return s.name == name; });
    // The pointer goes into stuck_, so it holds only until an entry is added or erased.
    return it == stuck_.end() ? nullptr : &*it;
}

bool DumpFolder::isUnchangedStuck(const fs::path &file)
{
    StuckFile *stuck = stuckEntry(file.filename());
    if (!stuck)
        return false;
    // Marked before the comparison, so that a stuck file that has changed also keeps its entry
    // when the walk ends.
    stuck->seen = true;
    const std::optional<FileState> now = stateOf(file);
    // A dump stuck at 500 bytes and now at 620 gives false, so the walk lists it and its deletion
    // is tried again; so does one whose state cannot be read.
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
    // Starts as seen, so that a walk still open does not drop the new entry at its end.
    stuck_.push_back(StuckFile{file.filename(), now->size, now->modified, true});
}

void DumpFolder::forgetStuck(const fs::path &file)
{
    const fs::path name = file.filename();
    stuck_.erase(std::remove_if(stuck_.begin(), stuck_.end(), [&](const StuckFile &s) { return s.name == name; }),
                 stuck_.end());
}

}  // namespace quellmark
