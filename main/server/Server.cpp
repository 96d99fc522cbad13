// SPDX-License-Identifier: GPL-3.0-or-later
#include "Server.h"

#include <QCoreApplication>

#include "ConsoleDumpMonitor.h"
#include "ControlServer.h"
#include "DesignedTexts.h"
#include "EventLog.h"
#include "EventLogPrinter.h"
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
    connect(relay_, &TeamRelay::relayEvent, this, [this](const RelayEvent &event) {
        eventLog_->log(event);
        stats_.count(event, relay_->clients().size());
    });
    connect(relay_, &TeamRelay::textsChanged, this, &Server::textsChanged);
    connect(relay_, &TeamRelay::gameStatusChanged, this, &Server::statusChanged);
    connect(relay_, &TeamRelay::gameHostAnnounced, this, &Server::hostAnnounced);
    connect(relay_, &TeamRelay::playersChanged, this, &Server::playersChanged);
    connect(relay_, &TeamRelay::errorOccurred, this, &Server::errorOccurred);

    monitor_ = new ConsoleDumpMonitor(options_.dumpDirectory, this);
    monitor_->setEnabled(false);
    connect(monitor_, &ConsoleDumpMonitor::hostFound, relay_, &TeamRelay::announceGameHost);
    connect(monitor_, &ConsoleDumpMonitor::problem, this,
            [this](const QString &message) { log(LogLevel::Warning, QStringLiteral("warning: ") + message); });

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
    // and the connections close without any disconnect handling.
    delete control_;
    control_ = nullptr;
    delete monitor_;
    monitor_ = nullptr;
    delete relay_;
    relay_ = nullptr;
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
    // The control socket opens before the players' port, so that it hears everything.
    const bool headless = face_ == Face::Headless;
    if (!control_->open(options_, headless)) {
        startError_ = control_->startError();
        return false;
    }
    if (!relay_->listen(options_.port, options_.listenAddress)) {
        startError_ = relay_->startError();
        return false;
    }
    monitor_->setEnabled(true);
    // Under systemd (Type=notify) the start counts as done only now that players can connect.
    if (headless)
        notifySystemd("READY=1");
    return true;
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

bool Server::broadcast(std::string_view text)
{
    return relay_->broadcast(text);
}

bool Server::disconnectPlayer(quint64 number)
{
    return relay_->disconnectPlayer(number);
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
    if (!options_.welcomeFile.isEmpty()) {
        if (std::optional<std::string> welcome = reread(QStringLiteral("--welcome"), options_.welcomeFile)) {
            const bool changed = *welcome != relay_->welcomeText();
            relay_->setWelcomeText(std::move(*welcome));
            log(LogLevel::Info,
                changed ? QStringLiteral("reload: new welcome text for players who join from now on")
                        : QStringLiteral("reload: welcome text unchanged"));
        }
    }
    if (!options_.settingsFile.isEmpty()) {
        if (std::optional<std::string> settings = reread(QStringLiteral("--settings"), options_.settingsFile)) {
            // publishSettings logs what it sends.
            if (*settings != relay_->settingsText())
                relay_->publishSettings(std::move(*settings));
            else
                log(LogLevel::Info, QStringLiteral("reload: settings text unchanged; nothing sent"));
        }
    }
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
