// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlPolicy.h"
#include "ControlRefusals.h"

class QTimer;

namespace quellmark {

class ControlChannel;
class ControlConnection;
class ControlListener;
struct ControlPeer;

// The control channel's door: takes the clients waiting at the listener (the system's: a Unix
// domain socket, or on Windows the control pipe), a bounded number at a time, refuses those who
// may not operate the server and those who find no place (telling them why), and logs the
// refusals, at most a line a second for each account with a count.
class ControlDoor : public QObject
{
    Q_OBJECT
public:
    // admit takes over a connection that found a place; log writes a line of the log; clock
    // tells the server's time in ms.
    using Admit = std::function<void(std::unique_ptr<ControlChannel> channel, const ControlPeer &peer)>;
    using Log = std::function<void(const QString &text)>;
    using Clock = std::function<std::int64_t()>;

    // Takes the clients of listener as it says they wait.
    ControlDoor(ControlListener &listener, const std::vector<std::unique_ptr<ControlConnection>> &connections,
                Admit admit, Log log, Clock clock, QObject *parent = nullptr);
    ~ControlDoor() override;

    void setPolicy(const ControlPolicy &policy);

private:
    void acceptWaiting();
    void refuse(ControlChannel &channel, const ControlPeer &peer, const QString &why, const std::string &reply);
    void logRefusalCounts();
    void scheduleCounts();
    QString placeHolders() const;

    ControlListener &listener_;
    const std::vector<std::unique_ptr<ControlConnection>> &connections_;
    Admit admit_;
    Log log_;
    Clock clock_;
    ControlPolicy policy_;
    ControlRefusals refusals_;
    QTimer *countsTimer_ = nullptr;  // the end of the next window of refusals
};

}  // namespace quellmark
