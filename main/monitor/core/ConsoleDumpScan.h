#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "DumpFolder.h"
#include "DumpReader.h"

namespace quellmark {

class DumpFileReading;

// The time one tick of the monitor may take on the window's thread. The window serves the
// players' sockets on that thread, so a tick must stay below what a player notices as lag in
// chat and in the lists (about 50 ms). A tick may run over by its last step (one read of
// DumpReadChunk bytes or one deletion, which a busy disk can stretch to some milliseconds), so
// half of that is left spare. 25 ms still deletes some 4000 dumps in 3 ticks on an ordinary
// disk (about 10 us each, after a walk of 50 000 entries of some 14 ms).
constexpr std::chrono::milliseconds MonitorTickBudget(25);

// The monitor's scan of the folder for console dumps, spread over ticks that each end by a
// deadline. A scan walks the folder once, reads the first dump it found, deletes every dump it
// found and then hands out the host of that first dump's last accept line. Work left at the
// deadline waits for the next tick; each tick does at least one step, so a scan always ends.
//
// A scan stops deleting at a dump that cannot be deleted (the folder remembers it) and hands out
// its host all the same. A dump written during a scan is found by the next one.
class ConsoleDumpScan
{
public:
    explicit ConsoleDumpScan(DumpFolder &folder);
    ~ConsoleDumpScan();

    ConsoleDumpScan(const ConsoleDumpScan &) = delete;
    ConsoleDumpScan &operator=(const ConsoleDumpScan &) = delete;

    // One tick's work: the folder is walked at most once. found is set, with host and the bare
    // dumpName, only in the tick that ends a scan whose first dump held an accept line; the
    // host is then ready to announce, the dumps of its scan having been deleted.
    HostSearch tick(std::chrono::steady_clock::time_point deadline);

    // Whether a scan is under way, its work waiting for the next tick.
    bool scanning() const { return phase_ != Phase::Idle; }

private:
    enum class Phase { Idle, Opening, Reading, Deleting };
    class Steps;

    void startScan();
    void readFirstDump(Steps &steps);
    bool deleteDumps(Steps &steps);

    DumpFolder &folder_;
    Phase phase_ = Phase::Idle;
    std::vector<std::filesystem::path> dumps_;  // this scan's dumps, deleted from next_ on
    std::size_t next_ = 0;
    std::unique_ptr<DumpFileReading> reading_;
    HostSearch found_;
};

}  // namespace quellmark
