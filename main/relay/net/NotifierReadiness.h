// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unordered_map>

#include "Readiness.h"

class QSocketNotifier;

namespace quellmark {

// Portable: a read and a write notifier per socket, each activation a pass of its own. Qt's
// dispatcher then polls every socket on every turn, which costs at a thousand players but works
// on every system Qt runs on.
class NotifierReadiness : public Readiness
{
    Q_OBJECT
public:
    NotifierReadiness(PassHandler onPass, QObject *parent);
    ~NotifierReadiness() override;

    void add(int descriptor, void *token) override;
    void remove(int descriptor) override;
    void setReading(int descriptor, bool on) override;
    void setWriting(int descriptor, bool on) override;

private:
    struct Watch
    {
        void *token = nullptr;
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    void ready(int descriptor, bool readable);

    PassHandler onPass_;
    std::unordered_map<int, Watch> watches_;
};

}  // namespace quellmark
