// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <csignal>

class QSocketNotifier;

namespace quellmark {

// SIGTERM, SIGINT and SIGHUP as Qt signals on the event loop. The system's handler only writes
// the signal's number into a socket pair (write() is async-signal-safe); a QSocketNotifier on
// the other end emits the Qt signal once the loop gets to it. SA_RESTART keeps system calls that
// the signal interrupts going.
//
// One instance at a time: the handler knows one socket pair. While it lives, these three
// signals no longer end the program by themselves; its destructor puts back the handling that
// was there before. Signals that come faster than the loop reads them are kept up to the
// socket's buffer (thousands); beyond that they are dropped.
class SignalEvents : public QObject
{
    Q_OBJECT
public:
    explicit SignalEvents(QObject *parent = nullptr);
    ~SignalEvents() override;

    // False if the handlers could not be installed (another instance is alive, or the system
    // refused the socket pair); errorString() says why.
    bool isActive() const;
    QString errorString() const;

signals:
    void terminateRequested(int signo);  // SIGTERM or SIGINT
    void reloadRequested();  // SIGHUP

private:
    void install();
    void readPending();

    int fds_[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler
    struct sigaction previous_[3] = {};
    int installed_ = 0;  // how many of the three handlers are in place
    QSocketNotifier *notifier_ = nullptr;
    QString error_;
};

}  // namespace quellmark
