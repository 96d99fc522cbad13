// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

#include "BanDialog.h"
#include "BansWindow.h"
#include "EventLogWindow.h"
#include "PlayerView.h"
#include "PlayersCodePage.h"

class QAction;
class QEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace quellmark {

class Server;

// The controls beside the player list in the "Players" group: how many players are connected,
// "Disconnect" for the selected player (also in the list's context menu and on the Delete key),
// "Event log…", which opens the log window, and "Bans…", which opens the list of bans. The list's
// context menu also bans the selected player's address ("Ban address…") and mutes or unmutes it.
// The list's tooltips tell players apart: the whole name, the address and port, and when the
// player connected.
class PlayerPanel : public QObject
{
    Q_OBJECT
public:
    // window holds the designed GBUsers, LBClients and EBMessage; the new controls go into the
    // free space right of the list, after the list in the tab order.
    PlayerPanel(QWidget *window, Server &server);

    QLabel *countLabel() const { return count_; }
    QPushButton *disconnectButton() const { return disconnect_; }
    QPushButton *eventLogButton() const { return openLog_; }
    QPushButton *bansButton() const { return openBans_; }
    QAction *disconnectAction() const { return disconnectAction_; }
    QAction *banAction() const { return banAction_; }
    QAction *muteAction() const { return muteAction_; }
    // The log window and the bans window, once opened.
    EventLogWindow *eventLogWindow() const { return logWindow_; }
    BansWindow *bansWindow() const { return bansWindow_; }
    // The ban dialog while it is open.
    BanDialog *banDialog() const { return banDialog_; }

    // The tooltip text of the list's row, or an empty string for a row that is not there.
    QString playerToolTip(int row) const;
    // Ends the connection of the selected player as an ordinary departure. Nothing is selected
    // afterwards, so that a second click or key press ends nobody else.
    void disconnectSelected();
    // Opens the ban dialog for the selected player's address.
    void banSelected();
    void toggleMuteSelected();
    void showEventLog();
    void showBans();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls(QWidget *group);
    void showPlayers();
    void followSelection();
    int selectedRow() const;
    int rowOf(quint64 serial) const;
    // The selected player, while it is connected.
    std::optional<PlayerView> selectedPlayer() const;

    Server &server_;
    PlayersCodePage codePage_;
    QWidget *window_ = nullptr;
    QListWidget *list_ = nullptr;
    QLabel *count_ = nullptr;
    QPushButton *disconnect_ = nullptr;
    QPushButton *openLog_ = nullptr;
    QPushButton *openBans_ = nullptr;
    QAction *disconnectAction_ = nullptr;
    QAction *banAction_ = nullptr;
    QAction *muteAction_ = nullptr;
    QPointer<EventLogWindow> logWindow_;
    QPointer<BansWindow> bansWindow_;
    QPointer<BanDialog> banDialog_;
    // The player the operator selected, by serial number: rows shift, and when the selected
    // player leaves the selection must not pass on to somebody else.
    quint64 selectedSerial_ = 0;
};

}  // namespace quellmark
