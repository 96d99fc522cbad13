#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "PlayersCodePage.h"
#include "ServerOptions.h"
#include "relay/TeamRelay.h"
#include "ui_FMain.h"

class QKeyEvent;

namespace quellmark {
class ConsoleDumpMonitor;
class CutWarning;
class ErrorGathering;
class EventLog;
class PlayerPanel;
}

// The operator's window. Its controls show and edit what the players are sent; the relay holds
// it as bytes and does the sending, the console dump monitor finds the game host. The window
// listens to both and is never in the path of a player's frame.
class TFMain : public QDialog, private Ui::FMain
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = quellmark::TeamRelay::DefaultPort;

    // Starts with the controls set from options, listens on every IPv4 address at its port (0: the
    // system picks one) and looks for console dumps in its folder. When listening fails,
    // startError() says why and nothing else runs.
    explicit TFMain(const quellmark::ServerOptions &options, QWidget *parent = nullptr);
    // The designed defaults with another port and dump folder.
    explicit TFMain(quint16 port = DefaultPort, const QString &dumpFolder = QStringLiteral("."),
                    QWidget *parent = nullptr);
    ~TFMain() override;

    QString startError() const { return relay_->startError(); }
    quint16 serverPort() const { return relay_->serverPort(); }
    quellmark::TeamRelay &relay() { return *relay_; }
    quellmark::ConsoleDumpMonitor &monitor() { return *monitor_; }
    const quellmark::PlayersCodePage &codePage() const { return codePage_; }
    quellmark::EventLog &eventLog() { return *eventLog_; }
    quellmark::PlayerPanel &playerPanel() { return *playerPanel_; }
    quellmark::ErrorGathering &errors() { return *errors_; }

    // Operator actions (operator/OperatorActions.cpp).
    void BSetGamehostClick();
    void BSendClick();
    void RBRunningClick();
    void MSettingsChange();
    void CBScanClick();

    // Shows the registry in LBClients.
    void RefreshPlayerList();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    static quellmark::ServerOptions optionsWith(quint16 port, const QString &dumpFolder);
    void setupControls(const quellmark::ServerOptions &options);
    std::string toWire(const QString &text) const { return codePage_.encode(text); }
    QString fromWire(std::string_view bytes) const { return codePage_.decode(bytes); }
    void connectHandlers();
    void connectRelay();
    void showGameStatus(quellmark::TeamRelay::GameStatus status);
    void showGameHost(const std::string &host);
    std::string gameHostBytes() const;
    quellmark::TeamRelay::GameStatus checkedStatus() const;
    void reportError(const QString &message, const quellmark::RelayEvent &about);
    void setupPlayerPanelAndCutWarnings();

    quellmark::PlayersCodePage codePage_;
    quellmark::TeamRelay *relay_ = nullptr;
    quellmark::ConsoleDumpMonitor *monitor_ = nullptr;
    std::vector<std::string> shownLines_;  // the lines LBClients shows, as bytes
    // The game host the relay last announced, as ENewGameServer shows it and as its own bytes.
    QString hostShown_;
    std::string hostBytes_;
    quellmark::ErrorGathering *errors_ = nullptr;
    // The event log, the controls beside the player list and the warnings on texts that are cut.
    quellmark::EventLog *eventLog_ = nullptr;
    quellmark::PlayerPanel *playerPanel_ = nullptr;
    quellmark::CutWarning *cutWarning_ = nullptr;
};
