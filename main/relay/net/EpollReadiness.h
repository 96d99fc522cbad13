// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "Readiness.h"

class QSocketNotifier;

namespace quellmark {

// Linux: every socket sits in one epoll set, and a single notifier watches the set's own
// descriptor, so the event loop polls one descriptor however many players there are, and a pass
// touches only the sockets that are ready.
class EpollReadiness : public Readiness
{
    Q_OBJECT
public:
    // Sockets taken per pass at most; level-triggered, so the others come in the next pass.
    static constexpr int MaxEventsPerPass = 512;

    EpollReadiness(PassHandler onPass, QObject *parent);
    ~EpollReadiness() override;

    void add(SocketWatch &watch) override;
    void remove(SocketWatch &watch) override;
    void setReading(SocketWatch &watch, bool on) override;
    void setWriting(SocketWatch &watch, bool on) override;

private:
    void update(SocketWatch &watch, int operation);
    void runPass();

    PassHandler onPass_;
    int epoll_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    std::vector<Event> events_;
};

}  // namespace quellmark
