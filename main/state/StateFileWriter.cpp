// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateFileWriter.h"

#include "AtomicFile.h"

namespace quellmark {

// Runs a loop on one thread that carries out the newest request for a file. write() and remove()
// overwrite a single slot under the mutex and wake run(), which empties the slot and works on the
// disk unlocked. The thread is the last member, so everything run() uses exists before it starts.
StateFileWriter::StateFileWriter(std::string path, Report report)
    : path_(std::move(path))
    , report_(std::move(report))
    , thread_([this] { run(); })
{ }

StateFileWriter::~StateFileWriter()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or it could fall between run()'s test and its sleep, and join()
        // would wait forever.
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StateFileWriter::write(std::string bytes)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_ = Pending::Write;
        bytes_ = std::move(bytes);
    }
    wake_.notify_one();
}

void StateFileWriter::remove()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_ = Pending::Remove;
        bytes_.clear();
    }
    wake_.notify_one();
}

void StateFileWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ != Pending::Nothing || ending_; });
        // Pending work is looked at before ending_, so a last request is still carried out.
        if (pending_ == Pending::Nothing)
            return;  // ending, and nothing waits
        const Pending what = pending_;
        const std::string bytes = std::move(bytes_);
        // Cleared before unlocking: a request that comes during the disk work then fills the slot
        // anew and is seen at the next wait.
        pending_ = Pending::Nothing;
        lock.unlock();
        std::string error;
        const bool done =
            what == Pending::Write ? replaceFileAtomically(path_, bytes, error) : removeFileDurably(path_, error);
        if (report_)
            report_(done, error);
        lock.lock();
    }
}

}  // namespace quellmark
