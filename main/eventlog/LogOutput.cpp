// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogOutput.h"

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "LogFormat.h"
#include "StandardError.h"

namespace quellmark {

namespace {

// How long the end of the program waits for the log to be written.
constexpr int FlushAtExitMs = 500;

// The queue of lines and the thread that writes them to descriptor 2. It is never destroyed:
// the thread may still be stuck in a write when the program ends, and the process takes it then.
class LogWriter
{
public:
    LogWriter()
    {
        ignoreBrokenPipes();
        std::thread([this] { run(); }).detach();
        std::atexit([] { flushLogOutput(FlushAtExitMs); });
    }

    void add(QByteArray whole)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queuedBytes_ + std::size_t(whole.size()) > LogQueueBytes) {
                ++dropped_;
                ++droppedTotal_;
                return;
            }
            queuedBytes_ += std::size_t(whole.size());
            // The writer looks at the queue again after each write: only an idle one is woken.
            wake = lines_.empty() && !writing_;
            lines_.push_back(std::move(whole));
        }
        if (wake)
            wake_.notify_one();
    }

    bool flush(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return lines_.empty() && !writing_; });
    }

    quint64 droppedTotal()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return droppedTotal_;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !lines_.empty(); });
            std::deque<QByteArray> batch;
            batch.swap(lines_);
            queuedBytes_ = 0;
            writing_ = true;
            lock.unlock();
            QByteArray out;
            for (const QByteArray &line : batch)
                out += line;
            const bool written = writeAll(out);
            lock.lock();
            // The count goes out once standard error takes lines again.
            if (written && dropped_ > 0) {
                const quint64 count = dropped_;
                dropped_ = 0;
                lock.unlock();
                const LogEntry entry{
                    QDateTime::currentDateTime(), LogLevel::Warning,
                    QStringLiteral("%1 log lines were dropped: standard error was not being read").arg(count)};
                writeAll(logLineForStderr(entry) + '\n');
                lock.lock();
            }
            writing_ = false;
            if (lines_.empty())
                idle_.notify_all();
        }
    }

    static bool writeAll(const QByteArray &bytes)
    {
        return writeToStandardError(bytes.constData(), std::size_t(bytes.size()));
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<QByteArray> lines_;
    std::size_t queuedBytes_ = 0;
    quint64 dropped_ = 0;  // since the count was last written
    quint64 droppedTotal_ = 0;
    bool writing_ = false;
};

LogWriter &logWriter()
{
    static LogWriter *writer = new LogWriter;
    return *writer;
}

}  // namespace

void writeLogLine(const QByteArray &line)
{
    // The newline goes with its line: lines of the log never mix.
    logWriter().add(line + '\n');
}

bool flushLogOutput(int timeoutMs)
{
    return logWriter().flush(timeoutMs);
}

quint64 droppedLogLines()
{
    return logWriter().droppedTotal();
}

}  // namespace quellmark
