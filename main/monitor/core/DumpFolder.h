// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace quellmark {

class DumpSearch;

// A directory searched for the game client's console dumps (the server uses its working
// directory). A dump is a plain regular file whose name matches isDumpName; links, directories
// and special files, and on Windows hidden and system files, are passed over whatever their
// names (DumpSearch in DumpFiles.h).
//
// A dump that could not be deleted is remembered with its size and modification time and passed
// over while it stays that way, so that it is not read and announced again on every scan; once
// it changes it counts as a dump again.
//
// Each search walks the whole directory, which may hold tens of thousands of other files, so the
// monitor walks it once per scan, however many slices the scan takes; walkCount() lets a test
// hold it to that. A walk goes in slices itself (beginWalk, walkSome), so that a directory of a
// million files holds the server's thread no longer than any other step of a scan.
class DumpFolder
{
public:
    // Entries a slice of a walk takes at least, whatever its deadline: a directory of ordinary
    // size is walked in one slice, and a walk always ends.
    static constexpr std::size_t WalkBatch = 256;

    explicit DumpFolder(std::filesystem::path dir);
    virtual ~DumpFolder();

    // Every dump, in the directory's own order, in one walk; empty also when the search fails.
    std::vector<std::filesystem::path> dumps();

    // The same walk in slices: beginWalk starts it (giving up one under way), and each walkSome
    // goes on until deadline, WalkBatch entries at least. True once the walk is over; then
    // takeWalked() hands out what dumps() would have returned.
    void beginWalk();
    bool walkSome(std::chrono::steady_clock::time_point deadline);
    std::vector<std::filesystem::path> takeWalked();

    // Why the last walk did not see the whole directory; empty when it did.
    const std::error_code &walkError() const { return walkError_; }

    // Deletes one dump found by a search; a file already gone counts as deleted. A dump that
    // cannot be deleted is remembered and passed over until it changes; error says why.
    bool remove(const std::filesystem::path &dump, std::error_code &error);

    // How many times the directory has been walked.
    std::size_t walkCount() const { return walks_; }

protected:
    // Deletes one file; a file already gone counts as deleted. Returns why it was not deleted,
    // empty when it was.
    virtual std::error_code removeFile(const std::filesystem::path &file);

private:
    struct StuckFile
    {
        std::filesystem::path name;
        std::uintmax_t size;
        std::filesystem::file_time_type modified;
        bool seen;
    };

    // Goes on with the walk under way until deadline (WalkBatch entries at least), keeping the
    // dumps it finds; true once it is over.
    bool walk(std::chrono::steady_clock::time_point deadline);

    StuckFile *stuckEntry(const std::filesystem::path &name);
    bool isUnchangedStuck(const std::filesystem::path &file);
    void rememberStuck(const std::filesystem::path &file);
    void forgetStuck(const std::filesystem::path &file);

    std::filesystem::path dir_;
    std::unique_ptr<DumpSearch> open_;  // the walk under way; null: none
    std::vector<std::filesystem::path> walked_;  // the dumps it found so far
    std::vector<StuckFile> stuck_;
    std::error_code walkError_;
    std::size_t walks_ = 0;
};

}  // namespace quellmark
