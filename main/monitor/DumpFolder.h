#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quellmark {

// A directory searched for the game client's console dumps (the server uses its working
// directory). A dump is a plain regular file whose name matches isDumpName; links, directories
// and special files are passed over whatever their names.
//
// A dump that could not be deleted is remembered with its size and modification time and passed
// over while it stays that way, so that it is not read and announced again on every scan; once
// it changes it counts as a dump again.
class DumpFolder
{
public:
    explicit DumpFolder(std::filesystem::path dir);
    virtual ~DumpFolder();

    // The first dump in the directory's own order, or nullopt, also when the search fails.
    std::optional<std::filesystem::path> firstDump();

    // Deletes every dump, searching afresh after each deletion. Returns true when none is left
    // but stuck ones, false as soon as a deletion fails.
    virtual bool purge();

protected:
    // Deletes one file; a file already gone counts as deleted.
    virtual bool removeFile(const std::filesystem::path &file);

private:
    struct StuckFile
    {
        std::filesystem::path name;
        std::uintmax_t size;
        std::filesystem::file_time_type modified;
        bool seen;
    };

    StuckFile *stuckEntry(const std::filesystem::path &name);
    bool isUnchangedStuck(const std::filesystem::path &file);
    void rememberStuck(const std::filesystem::path &file);
    void forgetStuck(const std::filesystem::path &file);

    std::filesystem::path dir_;
    std::vector<StuckFile> stuck_;
};

}  // namespace quellmark
