// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quellmark {

// Writes one file of the state directory on a thread of its own, so that a slow disk never
// holds the players: write() and remove() hand the thread what is to be done and return at
// once. Only the newest counts: what still waits when another comes is replaced, so a burst of
// changes (an operator typing into a memo) costs a few writes, not one each. Each write is
// atomic (AtomicFile.h). Destroying the writer finishes what still waits.
class StateFileWriter
{
public:
    // Told on the writer's thread how each write or removal went: true, or false and why.
    using Report = std::function<void(bool done, const std::string &error)>;

    StateFileWriter(std::string path, Report report);
    ~StateFileWriter();
    StateFileWriter(const StateFileWriter &) = delete;
    StateFileWriter &operator=(const StateFileWriter &) = delete;

    const std::string &path() const { return path_; }
    void write(std::string bytes);
    void remove();

private:
    enum class Pending { Nothing, Write, Remove };
    void run();

    const std::string path_;
    const Report report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Pending pending_ = Pending::Nothing;
    std::string bytes_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace quellmark
