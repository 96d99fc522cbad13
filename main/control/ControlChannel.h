// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <cstddef>
#include <string>

namespace quellmark {

// One control client's connection as the system carries it: a Unix domain socket
// (SocketControlChannel), or on Windows one instance of the control pipe (PipeControlChannel).
// Reads and writes never block; the channel says on the event loop when it has something to
// read or room to write, while it is asked to watch for that.
class ControlChannel : public QObject
{
    Q_OBJECT
public:
    enum class ReadResult {
        Data,  // bytes appended
        Nothing,  // nothing now
        Ended,  // the client closed its side
        Failed,  // the connection failed (reset, say)
    };

    using QObject::QObject;

    // Appends at most atMost received bytes to input.
    virtual ReadResult read(std::string &input, std::size_t atMost) = 0;
    // Hands the system what it takes of size bytes now: how many it took, 0 when it takes none
    // now (writable() follows once it has room), -1 when the connection failed.
    virtual long write(const char *data, std::size_t size) = 0;
    virtual void watchReading(bool on) = 0;
    virtual void watchWriting(bool on) = 0;
    // Sends a last line, which a fresh connection takes at once, and closes without waiting for
    // the client: a refused client still reads why.
    virtual void refuse(const std::string &reply) = 0;

signals:
    void readable();
    void writable();
};

}  // namespace quellmark
