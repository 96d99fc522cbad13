#include "ConsoleDumpScan.h"

#include <utility>

#include "DumpFileReading.h"

namespace quellmark {

// The steps of one tick: the first is always taken, however late the tick, so that a scan ends
// within a few ticks; each later one only before the deadline.
class ConsoleDumpScan::Steps
{
public:
    explicit Steps(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}

    bool next()
    {
        if (taken_ && std::chrono::steady_clock::now() >= deadline_)
            return false;
        taken_ = true;
        return true;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
    bool taken_ = false;
};

ConsoleDumpScan::ConsoleDumpScan(DumpFolder &folder) : folder_(folder) {}

ConsoleDumpScan::~ConsoleDumpScan() = default;

HostSearch ConsoleDumpScan::tick(std::chrono::steady_clock::time_point deadline)
{
    Steps steps(deadline);
    if (phase_ == Phase::Idle) {
        steps.next();
        startScan();
        if (phase_ == Phase::Idle)
            return {};
    }
    readFirstDump(steps);
    if (phase_ != Phase::Deleting || !deleteDumps(steps))
        return {};

    phase_ = Phase::Idle;
    dumps_.clear();
    HostSearch done = std::exchange(found_, HostSearch());
    return done.found ? done : HostSearch();
}

// The one walk of the scan.
void ConsoleDumpScan::startScan()
{
    dumps_ = folder_.dumps();
    next_ = 0;
    found_ = {};
    if (!dumps_.empty())
        phase_ = Phase::Opening;
}

void ConsoleDumpScan::readFirstDump(Steps &steps)
{
    if (phase_ == Phase::Opening) {
        if (!steps.next())
            return;
        found_.dumpName = dumps_.front().filename().string();
        reading_ = std::make_unique<DumpFileReading>(dumps_.front(), found_);
        phase_ = Phase::Reading;
    }
    while (phase_ == Phase::Reading && steps.next()) {
        if (!reading_->readMore()) {
            reading_.reset();  // closed before any deletion
            phase_ = Phase::Deleting;
        }
    }
}

// Returns true once the scan's deletions are over: every dump gone, or one that cannot be
// deleted, which ends the scan.
bool ConsoleDumpScan::deleteDumps(Steps &steps)
{
    while (next_ < dumps_.size() && steps.next()) {
        if (!folder_.remove(dumps_[next_]))
            return true;
        ++next_;
    }
    return next_ == dumps_.size();
}

}  // namespace quellmark
