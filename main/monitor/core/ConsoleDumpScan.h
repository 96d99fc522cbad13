// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "DumpFolder.h"
#include "DumpReader.h"

namespace quellmark {

class DumpFileReading;

// The time one slice of the monitor's scan may take on the server's thread. That thread serves
// the players' sockets between slices, so a slice must stay below what a player notices as lag
// in chat and in the lists (about 50 ms). A slice may run over by its last step (one read of
// DumpReadChunk bytes or one deletion, which a busy disk can stretch to some milliseconds), so
// half of that is left spare. 25 ms still deletes some 4000 dumps in 3 slices on an ordinary
// disk (about 10 us each, after a walk of 50 000 entries of some 14 ms).
constexpr std::chrono::milliseconds MonitorTickBudget(25);

// What a scan could not do; the monitor logs it and goes on.
struct ScanProblem
{
    enum class Kind {
        // The dump dumpName could not be opened or read; it is deleted all the same.
        UnreadableDump,
        // The dump dumpName could not be deleted; the folder passes it over until it changes.
        UndeletableDump,
        // The folder cannot be listed, or its file system is read-only: nothing in it can be
        // read or deleted. Reported once each time the folder becomes so, not on every scan.
        FolderNotAccessible,
    };
    Kind kind;
    std::string dumpName;  // the bare file name (UTF-8), for the dump kinds
    std::error_code error;
};

using ScanProblemReport = std::function<void(const ScanProblem &)>;

// The monitor's scan of the folder for console dumps, in slices that each end by a deadline. A
// scan walks the folder once (itself in slices, for a folder of a million files), reads the
// first dump it found, deletes every dump it found and
// then hands out the host of that first dump's last accept line. Work left at the deadline waits
// for the next call; each call does at least one step, so a scan always ends.
//
// A scan stops deleting at a dump that cannot be deleted (the folder remembers it) and hands out
// its host all the same. A dump written during a scan is found by the next one.
class ConsoleDumpScan
{
public:
    // report, if given, hears of every problem as it happens.
    explicit ConsoleDumpScan(DumpFolder &folder, ScanProblemReport report = {});
    ~ConsoleDumpScan();

    ConsoleDumpScan(const ConsoleDumpScan &) = delete;
    ConsoleDumpScan &operator=(const ConsoleDumpScan &) = delete;

    // One slice of work: the folder is walked at most once. found is set, with host and the
    // bare dumpName, only in the slice that ends a scan whose first dump held an accept line;
    // the host is then ready to announce, the dumps of its scan having been deleted.
    HostSearch tick(std::chrono::steady_clock::time_point deadline);

    // Whether a scan is under way, its work waiting for the next slice.
    bool scanning() const { return phase_ != Phase::Idle; }

private:
    enum class Phase { Idle, Walking, Opening, Reading, Deleting };
    class Steps;

    void walkFolder(Steps &steps);
    void readFirstDump(Steps &steps);
    bool deleteDumps(Steps &steps);
    void report(ScanProblem::Kind kind, const std::filesystem::path &dump, const std::error_code &error);
    void noteAccess(bool unlisted, bool readOnly, const std::error_code &error);

    DumpFolder &folder_;
    ScanProblemReport report_;
    // Why the folder is not accessible: its last walk failed, or the last deletion found its
    // file system read-only.
    bool unlisted_ = false;
    bool readOnly_ = false;
    Phase phase_ = Phase::Idle;
    std::vector<std::filesystem::path> dumps_;  // this scan's dumps, deleted from next_ on
    std::size_t next_ = 0;
    std::unique_ptr<DumpFileReading> reading_;
    HostSearch found_;
};

}  // namespace quellmark
