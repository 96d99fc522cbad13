// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include "EventLogWindow.h"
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
// and "Event log…", which opens the log window. The list's tooltips tell players apart: the whole
// name, the address and port, and when the player connected.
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
    QAction *disconnectAction() const { return disconnectAction_; }
    // The log window, once opened.
    EventLogWindow *eventLogWindow() const { return logWindow_; }

    // The tooltip text of the list's row, or an empty string for a row that is not there.
    QString playerToolTip(int row) const;
    // Ends the connection of the selected player as an ordinary departure.
    void disconnectSelected();
    void showEventLog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls(QWidget *group);
    void showPlayers();
    void followSelection();
    int selectedRow() const;
    int rowOf(quint64 serial) const;

    Server &server_;
    PlayersCodePage codePage_;
    QWidget *window_ = nullptr;
    QListWidget *list_ = nullptr;
    QLabel *count_ = nullptr;
    QPushButton *disconnect_ = nullptr;
    QPushButton *openLog_ = nullptr;
    QAction *disconnectAction_ = nullptr;
    QPointer<EventLogWindow> logWindow_;
    // The player the operator selected, by serial number: rows shift, and when the selected
    // player leaves the selection must not pass on to somebody else.
    quint64 selectedSerial_ = 0;
};

}  // namespace quellmark
