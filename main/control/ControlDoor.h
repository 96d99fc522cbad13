// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ControlPolicy.h"
#include "ControlRefusals.h"

class QSocketNotifier;
class QTimer;

namespace quellmark {

class ControlConnection;
struct ControlPeer;

// The control socket's door: takes the connections waiting on the listening socket, a bounded
// number at a time, refuses those who may not operate the server and those who find no place
// (telling them why), and logs the refusals, at most a line a second for each user with a count.
class ControlDoor : public QObject
{
    Q_OBJECT
public:
    // admit takes over a connection that found a place; log writes a line of the log; clock
    // tells the server's time in ms.
    using Admit = std::function<void(int descriptor, const ControlPeer &peer)>;
    using Log = std::function<void(const QString &text)>;
    using Clock = std::function<std::int64_t()>;

    ControlDoor(const std::vector<std::unique_ptr<ControlConnection>> &connections, Admit admit, Log log, Clock clock,
                QObject *parent = nullptr);
    ~ControlDoor() override;

    // Opens the door on a listening socket whose file belongs to group (named groupName).
    void open(int listening, gid_t group, const QString &groupName);
    void setPolicy(const ControlPolicy &policy);

private:
    void acceptWaiting();
    void refuse(int descriptor, const ControlPeer &peer, const QString &why, const std::string &reply);
    void logRefusalCounts();
    void scheduleCounts();
    QString placeHolders() const;

    const std::vector<std::unique_ptr<ControlConnection>> &connections_;
    Admit admit_;
    Log log_;
    Clock clock_;
    ControlPolicy policy_;
    ControlRefusals refusals_;
    int listening_ = -1;
    gid_t group_ = 0;
    QString groupName_;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *countsTimer_ = nullptr;  // the end of the next window of refusals
};

}  // namespace quellmark
