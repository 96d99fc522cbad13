// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace quellmark {

// The system's requests to end or to reload, as Qt signals on the event loop; one
// implementation per system.
//
// Unix (SignalEventsUnix.cpp): SIGTERM, SIGINT and SIGHUP. The system's handler only writes the
// signal's number into a socket pair (write() is async-signal-safe); a QSocketNotifier on the
// other end emits the Qt signal once the loop gets to it. SA_RESTART keeps system calls that the
// signal interrupts going. Signals that come faster than the loop reads them are kept up to the
// socket's buffer (thousands); beyond that they are dropped.
//
// Windows (SignalEventsWindows.cpp): Ctrl+C, Ctrl+Break and the closing of the console, from
// the console's control handler, and the end of the session (logoff, shutdown), which a process
// that has windows hears only as WM_ENDSESSION on a top-level window of its own. Windows has no
// SIGHUP: `quellmark-ctl reload` does what it does, on every system.
//
// One instance at a time. While it lives, these requests no longer end the program by
// themselves; its destructor puts back the handling that was there before.
class SignalEvents : public QObject
{
    Q_OBJECT
public:
    explicit SignalEvents(QObject *parent = nullptr);
    ~SignalEvents() override;

    // False if the handlers could not be installed (another instance is alive, or the system
    // refused); errorString() says why.
    bool isActive() const;
    QString errorString() const;

    // What a cause of terminateRequested is called in the log: "SIGTERM", "SIGINT"; "Ctrl+C",
    // "closing the console", "logoff", "shutdown".
    static QString causeName(int cause);

signals:
    // The program is asked to end: SIGTERM or SIGINT; on Windows the console's control event
    // (CTRL_C_EVENT ... CTRL_SHUTDOWN_EVENT) or the session's end.
    void terminateRequested(int cause);
    void reloadRequested();  // SIGHUP
    // Windows: the session ends (logoff, shutdown). The system ends the process as soon as this
    // signal's handlers have returned, without waiting for the event loop: what must be done at
    // the end is done in them. Comes right after terminateRequested.
    void sessionEnding();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace quellmark
