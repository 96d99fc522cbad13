// SPDX-License-Identifier: GPL-3.0-or-later
#include "Server.h"

#include <QCoreApplication>

#include "ConsoleDumpMonitor.h"
#include "ControlPlace.h"
#include "ControlServer.h"
#include "DesignedTexts.h"
#include "EventLog.h"
#include "EventLogLine.h"
#include "EventLogPrinter.h"
#include "KeptState.h"
#include "LogOutput.h"
#include "SignalEvents.h"
#include "SystemNotify.h"
#include "TeamRelay.h"

namespace quellmark {

namespace {

// How long the end of the session waits for the log to be written, within the few seconds the
// system gives.
constexpr int SessionEndLogMs = 1000;

}  // namespace

Server::Server(ServerOptions options, Face face, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , face_(face)
{
    // The log first, so that it has every line from the first on.
    eventLog_ = new EventLog(options_.codePage, this);
    printer_ = new EventLogPrinter(*eventLog_, this);
    eventLog_->takeProgramLines();

    relay_ = new TeamRelay(this);
    relay_->setObjectName(QStringLiteral("SSock"));
    relay_->setTextsAreUtf8(options_.codePage.isUtf8());
    relay_->setInputLimit(options_.inputLimit);
    relay_->setWelcomeText(options_.welcome ? *options_.welcome : std::string(DesignedWelcomeText));
    relay_->setSettingsText(options_.settings ? *options_.settings : std::string(DesignedSettingsText));
    relay_->setGameStatus(options_.status);
    relay_->setGreetingHost(options_.host);
    relay_->setMaxPerAddress(options_.maxPerAddress);
    // What the operator set during the last run takes the place of the options it replaced.
    if (!options_.stateDirectory.isEmpty())
        takeUpKeptState();
    connect(relay_, &TeamRelay::relayEvent, this, [this](const RelayEvent &event) {
        eventLog_->log(event);
        stats_.count(event, relay_->clients().size());
    });
    connect(relay_, &TeamRelay::textsChanged, this, &Server::textsChanged);
    connect(relay_, &TeamRelay::gameStatusChanged, this, &Server::statusChanged);
    connect(relay_, &TeamRelay::gameHostAnnounced, this, &Server::hostAnnounced);
    connect(relay_, &TeamRelay::playersChanged, this, &Server::playersChanged);
    connect(relay_, &TeamRelay::errorOccurred, this, &Server::errorOccurred);
    if (kept_) {
        // Every change from any face or the monitor is kept; the host a window's operator types
        // is kept by setGreetingHost.
        connect(relay_, &TeamRelay::gameStatusChanged, kept_,
                [this](GameStatus status) { kept_->keep(KeptItem::Status, gameStatusWord(status)); });
        connect(relay_, &TeamRelay::gameHostAnnounced, kept_,
                [this](const std::string &host) { kept_->keep(KeptItem::Host, host); });
        connect(relay_, &TeamRelay::textsChanged, kept_, [this] { keepTexts(); });
    }

    monitor_ = new ConsoleDumpMonitor(options_.dumpDirectory, this);
    monitor_->setEnabled(false);
    connect(monitor_, &ConsoleDumpMonitor::hostFound, relay_, &TeamRelay::announceGameHost);
    connect(monitor_, &ConsoleDumpMonitor::problem, this,
            [this](const QString &message) { log(LogLevel::Warning, QStringLiteral("warning: ") + message); });

    peace_ = new Peacekeeper(
        *relay_, options_.stateDirectory, options_.codePage,
        [this](LogLevel level, const QString &text) { log(level, text); }, this);
    connect(peace_, &Peacekeeper::bansChanged, this, &Server::bansChanged);

    control_ = new ControlServer(*this, this);
    // Caught from now on: a stop that comes as soon as the port is announced still ends the run
    // in order.
    handleSignals();
}

Server::~Server()
{
    endRun();
    delete signals_;
}

void Server::endRun()
{
    // The control clients following the log hear that the server ends; then the monitor stops
    // and the connections close without any disconnect handling. What is still to be kept is
    // written last.
    delete control_;
    control_ = nullptr;
    delete monitor_;
    monitor_ = nullptr;
    peace_->flush();
    delete relay_;
    relay_ = nullptr;
    delete kept_;
    kept_ = nullptr;
}

void Server::takeUpKeptState()
{
    kept_ = new KeptState(options_.stateDirectory, options_.codePage.name(), this);
    connect(kept_, &KeptState::problem, this,
            [this](const QString &text) { log(LogLevel::Warning, QStringLiteral("warning: ") + text); });
    connect(kept_, &KeptState::recovered, this, [this](const QString &text) { log(LogLevel::Info, text); });
    kept_->setOption(KeptItem::Status, gameStatusWord(relay_->gameStatus()));
    kept_->setOption(KeptItem::Host, relay_->gameHost());
    kept_->setOption(KeptItem::Welcome, relay_->welcomeText());
    kept_->setOption(KeptItem::Settings, relay_->settingsText());
    const KeptState::TakenUp taken = kept_->takeUp([this](KeptItem item, std::string_view value) {
        if (item == KeptItem::Status)
            return QString::fromLatin1(value.data(), qsizetype(value.size()));
        if (item == KeptItem::Host)
            return QLatin1Char('"') + visibleText(value, options_.codePage) + QLatin1Char('"');
        return QStringLiteral("(%1 bytes)").arg(value.size());
    });
    for (const QString &line : taken.lines)
        log(LogLevel::Info, line);
    const auto value = [&taken](KeptItem item) { return taken.values[std::size_t(item)]; };
    if (const auto status = value(KeptItem::Status); status && gameStatusNamed(*status))
        relay_->setGameStatus(*gameStatusNamed(*status));
    if (const auto host = value(KeptItem::Host))
        relay_->setGreetingHost(*host);
    if (const auto welcome = value(KeptItem::Welcome))
        relay_->setWelcomeText(*welcome);
    if (const auto settings = value(KeptItem::Settings))
        relay_->setSettingsText(*settings);
}

void Server::keepTexts()
{
    // A reload tells the kept state itself which file it took.
    if (reloading_)
        return;
    kept_->keep(KeptItem::Welcome, relay_->welcomeText());
    kept_->keep(KeptItem::Settings, relay_->settingsText());
}

bool Server::forgetKeptState()
{
    if (!kept_)
        return false;
    kept_->forget();
    log(LogLevel::Info, QStringLiteral("kept state forgotten: the next start takes the options and files again"));
    return true;
}

void Server::handleSignals()
{
    signals_ = new SignalEvents;
    if (!signals_->isActive())
        log(LogLevel::Warning, QStringLiteral("signals stay unhandled: ") + signals_->errorString());
    const bool headless = face_ == Face::Headless;
    connect(signals_, &SignalEvents::terminateRequested, this, [this, headless](int cause) {
        log(LogLevel::Info, SignalEvents::causeName(cause) + QStringLiteral(": closing every connection and ending"));
        if (headless)
            notifySystemd("STOPPING=1");
        QCoreApplication::exit(0);
    });
    connect(signals_, &SignalEvents::reloadRequested, this, [this] { reload(QStringLiteral("SIGHUP")); });
    // The end of the session does not wait for the loop: the run ends here, as it would after it.
    connect(signals_, &SignalEvents::sessionEnding, this, [this] {
        endRun();
        flushLogOutput(SessionEndLogMs);
    });
}

bool Server::reload(const QString &cause)
{
    if (face_ != Face::Headless) {
        // The texts live in the window's memos, where the operator may have changed them: a
        // reload from files would undo that.
        log(LogLevel::Info, cause + QStringLiteral(": ignored; the window holds the texts"));
        return false;
    }
    log(LogLevel::Info, cause + QStringLiteral(": reading the text files again"));
    notifySystemd("RELOADING=1");
    reloadTexts();
    notifySystemd("READY=1");
    return true;
}

bool Server::start()
{
    // The bans kept hold before the first player comes.
    if (!peace_->load(startError_)) {
        // A bans file the server cannot read stays so at the next try.
        configurationError_ = true;
        return false;
    }
    // The control socket opens before the players' port, so that it hears everything.
    const bool headless = face_ == Face::Headless;
    const ControlPlace place = control_->placeFor(options_, headless);
    if (!control_->open(options_, headless)) {
        startError_ = control_->startError();
        configurationError_ = control_->failedByConfiguration();
        return false;
    }
    if (!relay_->listen(options_.port, options_.listenAddress)) {
        startError_ = relay_->startError();
        // What the service manager handed over is its unit's configuration.
        configurationError_ = relay_->listensOnInheritedSocket();
        return false;
    }
    logListening();
    if (headless && place.path.isEmpty() && !options_.controlPath)
        log(LogLevel::Info,
            QStringLiteral("no control socket: XDG_RUNTIME_DIR is not set and no --control PATH "
                           "names one, so quellmark-ctl cannot reach this server"));
    monitor_->setEnabled(true);
    // Under systemd (Type=notify) the start counts as done only now that players can connect.
    if (headless)
        notifySystemd("READY=1");
    return true;
}

void Server::logListening()
{
    if (!relay_->listensOnInheritedSocket())
        return;
    log(LogLevel::Info,
        QStringLiteral("the players' socket comes from systemd (quellmark-server.socket): the port "
                       "stays held while the server restarts"));
    if (!options_.listenAddress.empty() || (options_.port != DefaultPort && options_.port != serverPort()))
        log(LogLevel::Warning,
            QStringLiteral("warning: --port and --listen do not apply to the socket systemd hands "
                           "over; its ListenStream= in quellmark-server.socket says where the "
                           "server listens"));
}

quint16 Server::serverPort() const
{
    return relay_->serverPort();
}

QString Server::controlPath() const
{
    return control_->isListening() ? control_->path() : QString();
}

const std::string &Server::welcomeText() const
{
    return relay_->welcomeText();
}

const std::string &Server::settingsText() const
{
    return relay_->settingsText();
}

const std::string &Server::gameHost() const
{
    return relay_->gameHost();
}

GameStatus Server::gameStatus() const
{
    return relay_->gameStatus();
}

std::vector<PlayerView> Server::players() const
{
    return relay_->players();
}

std::size_t Server::namedCount() const
{
    return relay_->namedCount();
}

void Server::announceGameHost(std::string_view host, const QString &source)
{
    relay_->announceGameHost(host, source);
}

void Server::setGreetingHost(std::string_view host)
{
    relay_->setGreetingHost(host);
    if (kept_)
        kept_->keep(KeptItem::Host, relay_->gameHost());
}

void Server::setGameStatus(GameStatus status)
{
    relay_->setGameStatus(status);
}

void Server::publishSettings(std::string text)
{
    relay_->publishSettings(std::move(text));
}

void Server::setWelcomeText(std::string text)
{
    relay_->setWelcomeText(std::move(text));
}

bool Server::broadcast(std::string_view text, const QString &source)
{
    return relay_->broadcast(text, source);
}

bool Server::disconnectPlayer(quint64 number, const QString &source)
{
    return relay_->disconnectPlayer(number, source);
}

void Server::setMonitorEnabled(bool enabled)
{
    monitor_->setEnabled(enabled);
}

void Server::log(LogLevel level, const QString &text)
{
    eventLog_->append(level, text);
}

void Server::reloadTexts()
{
    if (options_.welcomeFile.isEmpty() && options_.settingsFile.isEmpty()) {
        log(LogLevel::Info, QStringLiteral("reload: the texts are the built-in ones; no file to read again"));
        return;
    }
    // A file's text counts only when the file changed since it was read: a text set while the
    // server runs (the control socket, the window) is not undone by a file nobody touched.
    reloading_ = true;
    if (!options_.welcomeFile.isEmpty()) {
        if (std::optional<std::string> welcome = reread(QStringLiteral("--welcome"), options_.welcomeFile)) {
            if (*welcome == options_.welcome) {
                log(LogLevel::Info,
                    relay_->welcomeText() == *welcome
                        ? QStringLiteral("reload: welcome text unchanged")
                        : QStringLiteral("reload: the --welcome file is unchanged; the welcome text "
                                         "set while the server ran stays"));
            } else {
                options_.welcome = *welcome;
                if (kept_)
                    kept_->drop(KeptItem::Welcome, *welcome);
                relay_->setWelcomeText(std::move(*welcome));
                log(LogLevel::Info, QStringLiteral("reload: new welcome text for players who join from now on"));
            }
        }
    }
    if (!options_.settingsFile.isEmpty()) {
        if (std::optional<std::string> settings = reread(QStringLiteral("--settings"), options_.settingsFile)) {
            if (*settings == options_.settings) {
                log(LogLevel::Info,
                    relay_->settingsText() == *settings
                        ? QStringLiteral("reload: settings text unchanged; nothing sent")
                        : QStringLiteral("reload: the --settings file is unchanged; the settings "
                                         "text set while the server ran stays"));
            } else {
                options_.settings = *settings;
                if (kept_)
                    kept_->drop(KeptItem::Settings, *settings);
                // publishSettings logs what it sends.
                if (*settings != relay_->settingsText())
                    relay_->publishSettings(std::move(*settings));
                else
                    log(LogLevel::Info, QStringLiteral("reload: settings text unchanged; nothing sent"));
            }
        }
    }
    reloading_ = false;
}

std::optional<std::string> Server::reread(const QString &option, const QString &file)
{
    QString problem;
    std::optional<std::string> text = readTextFile(file, &problem);
    if (!text)
        log(LogLevel::Warning, QStringLiteral("reload: %1 '%2': %3; the old text stays").arg(option, file, problem));
    return text;
}

}  // namespace quellmark
