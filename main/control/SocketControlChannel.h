// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "ControlChannel.h"

class QSocketNotifier;

namespace quellmark {

// A control client's Unix domain socket: non-blocking reads and writes, and a notifier for each
// way, enabled while it is watched.
class SocketControlChannel : public ControlChannel
{
    Q_OBJECT
public:
    // Takes over the accepted, non-blocking socket.
    explicit SocketControlChannel(int descriptor);
    ~SocketControlChannel() override;

    ReadResult read(std::string &input, std::size_t atMost) override;
    long write(const char *data, std::size_t size) override;
    void watchReading(bool on) override;
    void watchWriting(bool on) override;
    void refuse(const std::string &reply) override;

private:
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

}  // namespace quellmark
