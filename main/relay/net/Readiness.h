// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "SocketWatch.h"

namespace quellmark {

// Tells the relay which of its sockets are ready. Every socket is watched for reading from the
// moment it is added (unless paused) and for writing only while output waits for it. The relay
// hears of ready sockets in passes: one call of the pass handler with every socket found ready
// at that moment, after which the relay flushes what the pass produced.
class Readiness : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        SocketWatch *watch = nullptr;  // as it was added
        bool readable = false;  // data, the peer's close, or an error waits
        bool writable = false;
    };
    using PassHandler = std::function<void(const Event *events, int count)>;

    enum class Kind {
        Epoll,  // one epoll set watched by a single notifier (Linux)
        Notifier,  // a notifier per socket: portable, and fine for a few hundred players
    };
    // The kind this build was configured with.
    static Kind defaultKind();
    static std::unique_ptr<Readiness> create(Kind kind, PassHandler onPass);

    using QObject::QObject;

    // The watch must stay where it is until it is removed.
    virtual void add(SocketWatch &watch) = 0;
    virtual void remove(SocketWatch &watch) = 0;
    virtual void setReading(SocketWatch &watch, bool on) = 0;
    virtual void setWriting(SocketWatch &watch, bool on) = 0;
};

}  // namespace quellmark
