// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "ControlChannel.h"

class QWinEventNotifier;

namespace quellmark {

// Windows: one connected instance of the control pipe, read and written with overlapped I/O so
// that nothing waits. One read is kept going while reading is watched; what it brought waits
// here until the server takes it. One write at a time is handed to the system (at most
// WriteChunk bytes); while it is pending the channel takes up to WriteChunk more, handed on as
// soon as the system is done with the first, as a socket's buffer takes what fits; once that
// too is full it takes nothing, and writable() says when there is room again.
class PipeControlChannel : public ControlChannel
{
    Q_OBJECT
public:
    static constexpr std::size_t ReadChunk = 16 * 1024;
    static constexpr std::size_t WriteChunk = 64 * 1024;

    // Takes over a connected pipe instance (opened for overlapped I/O).
    explicit PipeControlChannel(HANDLE pipe);
    ~PipeControlChannel() override;

    ReadResult read(std::string &input, std::size_t atMost) override;
    long write(const char *data, std::size_t size) override;
    void watchReading(bool on) override;
    void watchWriting(bool on) override;
    void refuse(const std::string &reply) override;

private:
    // An overlapped operation: its event, watched on the loop, and whether it is under way.
    struct Operation
    {
        OVERLAPPED overlapped{};
        std::unique_ptr<QWinEventNotifier> notifier;
        bool pending = false;
    };

    void startRead();
    void readDone();
    bool startWrite();
    void writeDone();
    void cancel(Operation &operation);
    void closePipe();

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    Operation reading_;
    Operation writing_;
    std::string received_;  // what the last read brought, not taken yet
    std::string readBuffer_;
    std::string writeBuffer_;  // what the pending write hands the system
    std::string queued_;  // taken while it is pending, to follow it
    bool watchingReads_ = false;
    bool watchingWrites_ = false;
    bool ended_ = false;  // the client closed its end
    bool failed_ = false;
};

}  // namespace quellmark
