// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "ServerOptions.h"

namespace quellmark {

class ConsoleDumpMonitor;
class EventLog;
class EventLogPrinter;
class TeamRelay;

// The server behind every face: the players' relay, the console dump monitor and the event log
// (kept for the window, and written to standard error), built from the options and wired
// together. Every option is applied here, once. The faces (the window, the run without one)
// attach their listeners and then call start(), so that they hear everything from the first
// event on. Needs a QCoreApplication only.
class Server : public QObject
{
    Q_OBJECT
public:
    explicit Server(ServerOptions options, QObject *parent = nullptr);
    // Stops the monitor, then closes every connection without any disconnect handling.
    ~Server() override;

    // Listens and starts the monitor. False when listening failed: startError() says why, and
    // nothing runs.
    bool start();
    QString startError() const;
    quint16 serverPort() const;

    TeamRelay &relay() { return *relay_; }
    ConsoleDumpMonitor &monitor() { return *monitor_; }
    EventLog &eventLog() { return *eventLog_; }
    const ServerOptions &options() const { return options_; }
    const PlayersCodePage &codePage() const { return options_.codePage; }

    // Reads the --welcome and --settings files again. A changed settings text goes to every
    // player at once, as an edit of the window's memo would; a changed welcome text greets
    // those who join later. A file that cannot be read keeps its old text; the reason is logged.
    void reloadTexts();

private:
    std::optional<std::string> reread(const QString &option, const QString &file);

    ServerOptions options_;
    TeamRelay *relay_ = nullptr;
    EventLog *eventLog_ = nullptr;
    EventLogPrinter *printer_ = nullptr;
    ConsoleDumpMonitor *monitor_ = nullptr;
};

}  // namespace quellmark
