// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "GameStatus.h"
#include "PlayersCodePage.h"
#include "ui_FMain.h"

class QCloseEvent;
class QKeyEvent;
class QShowEvent;

namespace quellmark {
class CutWarning;
class ErrorGathering;
class EventLog;
class OperatorActions;
class PlayerPanel;
struct RelayEvent;
class Server;
}  // namespace quellmark

// The operator's window onto a server. Its controls show and edit what the players are sent; the
// server holds it as bytes and does the sending, and its console dump monitor finds the game
// host. The window listens to the server's signals and is never in the path of a player's frame;
// what its controls do is the operator's actions (OperatorActions).
class TFMain : public QDialog, private Ui::FMain
{
    Q_OBJECT

public:
    // Shows server's texts, status and game host in the controls and listens to it. The server
    // is started afterwards, so that the window hears its first event.
    explicit TFMain(quellmark::Server &server, QWidget *parent = nullptr);
    ~TFMain() override;

    quellmark::Server &server() { return server_; }
    quellmark::EventLog &eventLog();
    const quellmark::PlayersCodePage &codePage() const;
    quint16 serverPort() const;
    quellmark::OperatorActions &actions() { return *actions_; }
    quellmark::PlayerPanel &playerPanel() { return *playerPanel_; }
    quellmark::ErrorGathering &errors() { return *errors_; }

    // Shows the registry in LBClients.
    void RefreshPlayerList();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showTexts();
    void showServerTexts();
    void connectHandlers();
    void connectServer();
    void showGameStatus(quellmark::GameStatus status);
    void showGameHost(const std::string &host);
    void reportError(const QString &message, const quellmark::RelayEvent &about);
    void setupPlayerPanelAndCutWarnings();

    quellmark::Server &server_;
    quellmark::OperatorActions *actions_ = nullptr;
    std::vector<QString> shownLines_;  // the lines LBClients shows
    quellmark::ErrorGathering *errors_ = nullptr;
    // The controls beside the player list and the warnings on texts that are cut.
    quellmark::PlayerPanel *playerPanel_ = nullptr;
    quellmark::CutWarning *cutWarning_ = nullptr;
};
