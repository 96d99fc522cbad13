#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "ServerOptions.h"

namespace quellmark {

class ConsoleDumpMonitor;
class EventLogPrinter;
class TeamRelay;

// The server without its window: the players' relay, the console dump monitor and the event
// log on standard error, set up as the window would set them up from the same options. Needs a
// QCoreApplication only.
class HeadlessServer : public QObject
{
    Q_OBJECT
public:
    explicit HeadlessServer(const ServerOptions &options, QObject *parent = nullptr);
    // Stops the monitor, then closes every connection without any disconnect handling.
    ~HeadlessServer() override;

    // Listens and starts the monitor. False when listening failed: startError() says why, and
    // nothing runs.
    bool start();
    QString startError() const;
    TeamRelay &relay() { return *relay_; }

    // Reads the --welcome and --settings files again. A changed settings text goes to every
    // player at once, as an edit of the window's memo would; a changed welcome text greets
    // those who join later. A file that cannot be read keeps its old text; the reason is logged.
    void reloadTexts();

private:
    std::optional<std::string> reread(const QString &option, const QString &file);

    quint16 port_;
    QString dumpDirectory_;
    QString welcomeFile_;
    QString settingsFile_;
    TeamRelay *relay_ = nullptr;
    EventLogPrinter *printer_ = nullptr;
    ConsoleDumpMonitor *monitor_ = nullptr;
};

}  // namespace quellmark
