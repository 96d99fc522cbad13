// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ControlStats.h"
#include "ControlledServer.h"
#include "GameStatus.h"
#include "LogFormat.h"
#include "Peacekeeper.h"
#include "PlayerView.h"
#include "ServerOptions.h"

namespace quellmark {

class AddressRange;
class ConsoleDumpMonitor;
class ControlServer;
class EventLog;
class EventLogPrinter;
class KeptState;
class SignalEvents;
class TeamRelay;
struct RelayEvent;

// Who acts at the window, for the log.
inline const QString OperatorSource = QStringLiteral("the operator");

// The server behind every face, and the faces' one door. It builds, for the face it is given, the
// players' relay, the console dump monitor, the event log with its copy on standard error, the
// control socket and the handling of SIGTERM, SIGINT and SIGHUP, applies every option once, and
// starts them in one order. The faces (the window, the run without one, the control socket) read
// the players through PlayerView, act through the calls below and hear of every change through
// its signals; none of them holds the relay. Needs a QCoreApplication only.
class Server : public QObject, public ControlledServer
{
    Q_OBJECT
public:
    enum class Face {
        Window,  // the operator's window: a control socket only with --control; SIGHUP changes nothing
        Headless,  // a service: the control socket in its default place; SIGHUP reads the text files again
    };

    Server(ServerOptions options, Face face, QObject *parent = nullptr);
    // Stops the monitor, then closes every connection without any disconnect handling.
    ~Server() override;

    // Takes up the bans kept, opens the control socket, listens for players and starts the
    // monitor; without the window it then tells systemd it is ready. False when the bans kept
    // cannot be read or the control socket asked for or the players' port cannot be opened:
    // startError() says why, and nothing runs.
    bool start();
    QString startError() const { return startError_; }
    // Whether the start failed on the configuration (an option, a group, a path, the socket
    // systemd handed over, a bans file that cannot be read), which no retry mends, rather than
    // on something that may pass (the port taken).
    bool startFailedOnConfiguration() const { return configurationError_; }
    quint16 serverPort() const;
    // Where the control socket listens; empty when there is none.
    QString controlPath() const;
    const ServerOptions &options() const { return options_; }

    // What the players are sent.
    const std::string &welcomeText() const;
    const std::string &settingsText() const override;
    const std::string &gameHost() const override;
    GameStatus gameStatus() const override;
    const PlayersCodePage &codePage() const override { return options_.codePage; }

    // The players, in registration order; valid until the next playersChanged.
    std::vector<PlayerView> players() const override;
    std::size_t namedCount() const override;
    const EventLog &eventLog() const override { return *eventLog_; }
    EventLog &eventLog() { return *eventLog_; }
    const ControlStats &stats() const override { return stats_; }

    // The operator's actions, from any face; each sends at once.
    // The host to the named players, then "Running" to everybody; source says who, for the log.
    void announceGameHost(std::string_view host, const QString &source) override;
    // The host greetings carry from now on; sends nothing.
    void setGreetingHost(std::string_view host);
    void setGameStatus(GameStatus status) override;
    void publishSettings(std::string text) override;
    // The welcome text for players who join from now on; sends nothing.
    void setWelcomeText(std::string text) override;
    bool broadcast(std::string_view text, const QString &source = OperatorSource) override;
    bool disconnectPlayer(quint64 number, const QString &source = OperatorSource) override;
    bool forgetKeptState() override;

    // Keeping the peace, from any face (see ControlledServer). With a state directory every
    // change of the bans is kept there at once, for the next run.
    BanOutcome ban(const AddressRange &range, std::int64_t durationMs, const QString &reason,
                   const QString &by) override
    {
        return peace_->ban(range, durationMs, reason, by);
    }
    bool unban(const AddressRange &range, const QString &by) override { return peace_->unban(range, by); }
    std::vector<Ban> bans() override { return peace_->bans(); }
    bool setMuted(quint64 number, bool muted, const QString &by) override
    {
        return peace_->setMuted(number, muted, by);
    }
    // Lifts the bans whose time is up (logged, and kept so), as a timer does when the next one
    // is due.
    void lapseBans() { peace_->lapse(); }
    void setMonitorEnabled(bool enabled);
    // Reads the --welcome and --settings files again, and takes a file's text only when the
    // file changed since it was last read: a text set while the server runs stays otherwise. A
    // changed settings text goes to every player at once, as an edit of the window's memo
    // would; a changed welcome text greets those who join from now on. A file that cannot be
    // read keeps its old text; the reason is logged.
    void reloadTexts();
    // What SIGHUP does, and `quellmark-ctl reload` on every system: without the window the text
    // files are read again (reloadTexts); the window keeps the texts its memos hold. cause names
    // the request in the log. True when the files were read.
    bool reload(const QString &cause) override;

    // A line of the program's for the log, in every face.
    void log(LogLevel level, const QString &text) override;

    // Benchmarks and tests reach the parts themselves; the faces never do.
    TeamRelay &relay() { return *relay_; }
    ConsoleDumpMonitor &monitor() { return *monitor_; }
    ControlServer &control() { return *control_; }

signals:
    // The welcome or the settings text changed, from whatever face.
    void textsChanged();
    void statusChanged(quellmark::GameStatus status);
    // The game host was announced (not merely set): what it is now.
    void hostAnnounced(const std::string &host, const QString &source);
    // Somebody joined, named itself, left or was muted or unmuted.
    void playersChanged();
    // A ban was set, lifted or lapsed.
    void bansChanged();
    // An error for the operator, in the words to show; about is the event that carries it.
    void errorOccurred(const QString &message, const quellmark::RelayEvent &about);

private:
    void handleSignals();
    // What the destructor does, earlier: the control socket, the monitor and the relay go.
    void endRun();
    std::optional<std::string> reread(const QString &option, const QString &file);
    void takeUpKeptState();
    void keepTexts();
    void logListening();

    ServerOptions options_;
    Face face_;
    TeamRelay *relay_ = nullptr;
    EventLog *eventLog_ = nullptr;
    EventLogPrinter *printer_ = nullptr;
    ConsoleDumpMonitor *monitor_ = nullptr;
    ControlServer *control_ = nullptr;
    SignalEvents *signals_ = nullptr;
    KeptState *kept_ = nullptr;  // with --state-dir only
    bool reloading_ = false;  // the texts change because files were read again
    bool configurationError_ = false;
    ControlStats stats_;
    Peacekeeper *peace_ = nullptr;
    QString startError_;
};

}  // namespace quellmark
