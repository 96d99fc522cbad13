// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleDumpScan.h"

#include <utility>

#include "DumpFileReading.h"

namespace quellmark {

// The steps of one slice: the first is always taken, however late the slice, so that a scan
// ends within a few slices; each later one only before the deadline.
class ConsoleDumpScan::Steps
{
public:
    explicit Steps(std::chrono::steady_clock::time_point deadline)
        : deadline_(deadline)
    { }

    bool next()
    {
        if (taken_ && std::chrono::steady_clock::now() >= deadline_)
            return false;
        taken_ = true;
        return true;
    }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    bool taken_ = false;
};

ConsoleDumpScan::ConsoleDumpScan(DumpFolder &folder, ScanProblemReport report)
    : folder_(folder)
    , report_(std::move(report))
{ }

ConsoleDumpScan::~ConsoleDumpScan() = default;

HostSearch ConsoleDumpScan::tick(std::chrono::steady_clock::time_point deadline)
{
    Steps steps(deadline);
    if (phase_ == Phase::Idle) {
        folder_.beginWalk();
        phase_ = Phase::Walking;
    }
    walkFolder(steps);
    if (phase_ == Phase::Idle)
        return {};
    readFirstDump(steps);
    if (phase_ != Phase::Deleting || !deleteDumps(steps))
        return {};

    phase_ = Phase::Idle;
    dumps_.clear();
    HostSearch done = std::exchange(found_, HostSearch());
    return done.found ? done : HostSearch();
}

// The one walk of the scan, a slice of it each step; a step may take a little past the deadline
// (one batch of entries), as any other step does.
void ConsoleDumpScan::walkFolder(Steps &steps)
{
    while (phase_ == Phase::Walking && steps.next()) {
        if (!folder_.walkSome(steps.deadline()))
            continue;
        dumps_ = folder_.takeWalked();
        noteAccess(bool(folder_.walkError()), readOnly_, folder_.walkError());
        next_ = 0;
        found_ = {};
        phase_ = dumps_.empty() ? Phase::Idle : Phase::Opening;
    }
}

void ConsoleDumpScan::readFirstDump(Steps &steps)
{
    if (phase_ == Phase::Opening) {
        if (!steps.next())
            return;
        found_.dumpName = dumps_.front().filename().u8string();
        reading_ = std::make_unique<DumpFileReading>(dumps_.front(), found_);
        phase_ = Phase::Reading;
    }
    while (phase_ == Phase::Reading && steps.next()) {
        if (!reading_->readMore()) {
            if (reading_->error())
                report(ScanProblem::Kind::UnreadableDump, dumps_.front(), reading_->error());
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
        std::error_code error;
        if (!folder_.remove(dumps_[next_], error)) {
            if (error == std::errc::read_only_file_system)
                noteAccess(unlisted_, true, error);
            else
                report(ScanProblem::Kind::UndeletableDump, dumps_[next_], error);
            return true;
        }
        noteAccess(unlisted_, false, {});
        ++next_;
    }
    return next_ == dumps_.size();
}

void ConsoleDumpScan::report(ScanProblem::Kind kind, const std::filesystem::path &dump, const std::error_code &error)
{
    if (report_)
        report_(ScanProblem{kind, dump.filename().u8string(), error});
}

// The folder's access is reported when it is lost, not again while it stays lost.
void ConsoleDumpScan::noteAccess(bool unlisted, bool readOnly, const std::error_code &error)
{
    const bool wasAccessible = !unlisted_ && !readOnly_;
    unlisted_ = unlisted;
    readOnly_ = readOnly;
    if (wasAccessible && (unlisted || readOnly) && report_)
        report_(ScanProblem{ScanProblem::Kind::FolderNotAccessible, std::string(), error});
}

}  // namespace quellmark
