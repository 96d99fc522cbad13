// SPDX-License-Identifier: GPL-3.0-or-later
#include "Server.h"

#include "ConsoleDumpMonitor.h"
#include "DesignedTexts.h"
#include "EventLog.h"
#include "EventLogPrinter.h"
#include "LogOutput.h"
#include "TeamRelay.h"

namespace quellmark {

Server::Server(ServerOptions options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , relay_(new TeamRelay(this))
{
    relay_->setObjectName(QStringLiteral("SSock"));
    relay_->setTextsAreUtf8(options_.codePage.isUtf8());
    relay_->setInputLimit(options_.inputLimit);
    relay_->setWelcomeText(options_.welcome ? *options_.welcome : std::string(DesignedWelcomeText));
    relay_->setSettingsText(options_.settings ? *options_.settings : std::string(DesignedSettingsText));
    relay_->setGameStatus(options_.status);
    relay_->setGreetingHost(options_.host);
    // Before listening, so that the log begins with the port.
    eventLog_ = new EventLog(*relay_, options_.codePage, this);
    printer_ = new EventLogPrinter(*relay_, options_.codePage, this);
    monitor_ = new ConsoleDumpMonitor(options_.dumpDirectory, this);
    monitor_->setEnabled(false);
    connect(monitor_, &ConsoleDumpMonitor::hostFound, relay_, &TeamRelay::announceGameHost);
    connect(monitor_, &ConsoleDumpMonitor::problem, this,
            [](const QString &message) { printLogLine(QStringLiteral("warning: ") + message, LogLevel::Warning); });
}

Server::~Server()
{
    delete monitor_;
    delete relay_;
}

bool Server::start()
{
    if (!relay_->listen(options_.port, options_.listenAddress))
        return false;
    monitor_->setEnabled(true);
    return true;
}

QString Server::startError() const
{
    return relay_->startError();
}

quint16 Server::serverPort() const
{
    return relay_->serverPort();
}

void Server::reloadTexts()
{
    if (options_.welcomeFile.isEmpty() && options_.settingsFile.isEmpty()) {
        printLogLine(QStringLiteral("reload: the texts are the built-in ones; no file to read again"));
        return;
    }
    if (!options_.welcomeFile.isEmpty()) {
        if (std::optional<std::string> welcome = reread(QStringLiteral("--welcome"), options_.welcomeFile)) {
            const bool changed = *welcome != relay_->welcomeText();
            relay_->setWelcomeText(std::move(*welcome));
            printLogLine(changed ? QStringLiteral("reload: new welcome text for players who join from now on")
                                 : QStringLiteral("reload: welcome text unchanged"));
        }
    }
    if (!options_.settingsFile.isEmpty()) {
        if (std::optional<std::string> settings = reread(QStringLiteral("--settings"), options_.settingsFile)) {
            // publishSettings logs what it sends.
            if (*settings != relay_->settingsText())
                relay_->publishSettings(std::move(*settings));
            else
                printLogLine(QStringLiteral("reload: settings text unchanged; nothing sent"));
        }
    }
}

std::optional<std::string> Server::reread(const QString &option, const QString &file)
{
    QString problem;
    std::optional<std::string> text = readTextFile(file, &problem);
    if (!text)
        printLogLine(QStringLiteral("reload: %1 '%2': %3; the old text stays").arg(option, file, problem),
                     LogLevel::Warning);
    return text;
}

}  // namespace quellmark
