// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unordered_map>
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
    EpollReadiness(PassHandler onPass, QObject *parent);
    ~EpollReadiness() override;

    void add(int descriptor, void *token) override;
    void remove(int descriptor) override;
    void setReading(int descriptor, bool on) override;
    void setWriting(int descriptor, bool on) override;

private:
    struct Watch
    {
        void *token;
        bool reading;
        bool writing;
    };
    void update(int descriptor, const Watch &watch);
    void runPass();

    PassHandler onPass_;
    int epoll_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    std::unordered_map<int, Watch> watches_;
    std::vector<Event> events_;
};

}  // namespace quellmark
