/*
 * Runs the relay, the event log printer and the console dump monitor without a window. The
 * constructor hands the relay its texts, status and host, but nothing listens until start() opens
 * the port. The monitor is made only after that succeeds. A later reloadTexts() rereads the files
 * named in the options and passes the relay whatever could be read.
 */
#include "HeadlessServer.h"

#include "DesignedTexts.h"
#include "EventLogPrinter.h"
#include "ServiceLog.h"
#include "monitor/ConsoleDumpMonitor.h"
#include "relay/TeamRelay.h"

namespace quellmark {

namespace {

// There is no default label, so a compiler can warn when a new status is left out; Looking and any
// value outside the enum reach the last return.
TeamRelay::GameStatus relayStatus(ServerOptions::Status status)
{
    switch (status) {
    case ServerOptions::Status::Waiting:
        return TeamRelay::Waiting;
    case ServerOptions::Status::Running:
        return TeamRelay::Running;
    case ServerOptions::Status::Looking:
        break;
    }
    return TeamRelay::Looking;
}

}  // namespace

HeadlessServer::HeadlessServer(const ServerOptions &options, QObject *parent)
    : QObject(parent)
    , port_(options.port)
    , dumpDirectory_(options.dumpDirectory)
    , welcomeFile_(options.welcomeFile)
    , settingsFile_(options.settingsFile)
    , relay_(new TeamRelay(this))
{
    relay_->setObjectName(QStringLiteral("SSock"));
    relay_->setTextsAreUtf8(options.codePage.isUtf8());
    // An option that holds an empty text still counts as given; the designed text stands in only
    // when the optional has no value.
    relay_->setWelcomeText(options.welcome ? *options.welcome : std::string(DesignedWelcomeText));
    relay_->setSettingsText(options.settings ? *options.settings : std::string(DesignedSettingsText));
    relay_->setGameStatus(relayStatus(options.status));
    relay_->setGameHost(options.host);
    // Before listening, so that the log begins with the port.
    printer_ = new EventLogPrinter(*relay_, options.codePage, this);
}

HeadlessServer::~HeadlessServer()
{
    // The monitor was built on the relay, so it must go first. Left to QObject, the children would
    // be deleted in order of creation, relay before monitor. After a failed start monitor_ is
    // null, and deleting null does nothing.
    delete monitor_;
    delete relay_;
}

bool HeadlessServer::start()
{
    if (!relay_->listen(port_))
        return false;
    monitor_ = new ConsoleDumpMonitor(*relay_, dumpDirectory_, this);
    return true;
}

QString HeadlessServer::startError() const
{
    return relay_->startError();
}

void HeadlessServer::reloadTexts()
{
    if (welcomeFile_.isEmpty() && settingsFile_.isEmpty()) {
        printLogLine(QStringLiteral("reload: the texts are the built-in ones; no file to read again"));
        return;
    }
    if (!welcomeFile_.isEmpty()) {
        if (std::optional<std::string> welcome = reread(QStringLiteral("--welcome"), welcomeFile_)) {
            // Compared before the move below, which leaves *welcome without a dependable value.
            const bool changed = *welcome != relay_->welcomeText();
            relay_->setWelcomeText(std::move(*welcome));
            printLogLine(changed ? QStringLiteral("reload: new welcome text for players who join from now on")
                                 : QStringLiteral("reload: welcome text unchanged"));
        }
    }
    if (!settingsFile_.isEmpty()) {
        if (std::optional<std::string> settings = reread(QStringLiteral("--settings"), settingsFile_)) {
            // publishSettings logs what it sends.
            if (*settings != relay_->settingsText())
                relay_->publishSettings(std::move(*settings));
            else
                printLogLine(QStringLiteral("reload: settings text unchanged; nothing sent"));
        }
    }
}

std::optional<std::string> HeadlessServer::reread(const QString &option, const QString &file)
{
    QString problem;
    std::optional<std::string> text = readTextFile(file, &problem);
    // An empty file is a valid new text; only nullopt means that reading failed, and the caller
    // then leaves the relay untouched.
    if (!text)
        printLogLine(QStringLiteral("reload: %1 '%2': %3; the old text stays").arg(option, file, problem));
    return text;
}

}  // namespace quellmark
