// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerPanel.h"

#include <QAction>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

#include "EventLogLine.h"
#include "EventLogWindow.h"
#include "LogFormat.h"
#include "Server.h"
#include "WindowLook.h"

namespace quellmark {

PlayerPanel::PlayerPanel(QWidget *window, Server &server)
    : QObject(window)
    , server_(server)
    , codePage_(server.codePage())
    , window_(window)
    , list_(window->findChild<QListWidget *>(QStringLiteral("LBClients")))
{
    createControls(window->findChild<QGroupBox *>(QStringLiteral("GBUsers")));
    QWidget::setTabOrder(list_, disconnect_);
    QWidget::setTabOrder(disconnect_, openLog_);
    QWidget::setTabOrder(openLog_, window->findChild<QLineEdit *>(QStringLiteral("EBMessage")));

    // The list's context menu and the Delete key on the list end the selected player too.
    disconnectAction_ = new QAction(QStringLiteral("Disconnect"), list_);
    disconnectAction_->setShortcut(QKeySequence::Delete);
    disconnectAction_->setShortcutContext(Qt::WidgetShortcut);
    list_->addAction(disconnectAction_);
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    list_->viewport()->installEventFilter(this);

    connect(disconnect_, &QPushButton::clicked, this, &PlayerPanel::disconnectSelected);
    connect(disconnectAction_, &QAction::triggered, this, &PlayerPanel::disconnectSelected);
    connect(openLog_, &QPushButton::clicked, this, &PlayerPanel::showEventLog);
    connect(list_, &QListWidget::itemSelectionChanged, this, &PlayerPanel::followSelection);
    connect(&server_, &Server::playersChanged, this, &PlayerPanel::showPlayers);
    showPlayers();
    followSelection();
}

// The design leaves the group's right part beside the list empty (x 193 to 377, y 16 to 137);
// the new controls sit there in the design's sizes, and no designed control moves.
void PlayerPanel::createControls(QWidget *group)
{
    count_ = new QLabel(group);
    count_->setObjectName(QStringLiteral("LPlayerCount"));
    count_->setGeometry(193, 16, 184, 13);
    disconnect_ = new QPushButton(QStringLiteral("Disconnect"), group);
    disconnect_->setObjectName(QStringLiteral("BDisconnect"));
    disconnect_->setGeometry(193, 36, 75, 25);
    openLog_ = new QPushButton(QStringLiteral("Event log\u2026"), group);
    openLog_->setObjectName(QStringLiteral("BEventLog"));
    openLog_->setGeometry(193, 68, 75, 25);
    for (QWidget *control :
         {static_cast<QWidget *>(count_), static_cast<QWidget *>(disconnect_), static_cast<QWidget *>(openLog_)}) {
        // Drawn as the designed controls are, the focus included.
        control->setStyle(window_->style());
        control->show();
    }
}

void PlayerPanel::showPlayers()
{
    const std::size_t players = server_.players().size();
    count_->setText(players == 1 ? QStringLiteral("1 player") : QStringLiteral("%1 players").arg(players));
    const int row = rowOf(selectedSerial_);
    if (row < 0)
        list_->clearSelection();
    else if (row != selectedRow())
        list_->setCurrentRow(row);
    followSelection();
}

int PlayerPanel::rowOf(quint64 serial) const
{
    const std::vector<PlayerView> players = server_.players();
    for (std::size_t i = 0; serial != 0 && i < players.size(); ++i)
        if (players[i].number() == serial)
            return int(i);
    return -1;
}

int PlayerPanel::selectedRow() const
{
    const QList<QListWidgetItem *> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.first());
}

void PlayerPanel::followSelection()
{
    const int row = selectedRow();
    const std::vector<PlayerView> players = server_.players();
    // While the window takes rows out of the list after a departure, the rows do not match the
    // players and the list may pass the selection on to a neighbour; showPlayers() sets it right
    // after.
    if (std::size_t(list_->count()) == players.size())
        selectedSerial_ = row >= 0 && std::size_t(row) < players.size() ? players[std::size_t(row)].number() : 0;
    const bool any = row >= 0;
    disconnect_->setEnabled(any);
    disconnectAction_->setEnabled(any);
}

void PlayerPanel::disconnectSelected()
{
    // The list's rows follow the players' order.
    const int row = selectedRow();
    const std::vector<PlayerView> players = server_.players();
    if (row < 0 || std::size_t(row) >= players.size())
        return;
    server_.disconnectPlayer(players[std::size_t(row)].number());
    // The operator goes on with the list: the next player (or the last one) is selected, so
    // the button keeps working on it and Enter does not reach a neighbouring button.
    if (list_->count() > 0)
        list_->setCurrentRow(qMin(row, list_->count() - 1));
    list_->setFocus(Qt::OtherFocusReason);
}

void PlayerPanel::showEventLog()
{
    if (!logWindow_) {
        logWindow_ = new EventLogWindow(server_.eventLog(), window_);
        takeWindowLook(logWindow_, window_);
    }
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
}

QString PlayerPanel::playerToolTip(int row) const
{
    const std::vector<PlayerView> players = server_.players();
    if (row < 0 || std::size_t(row) >= players.size())
        return QString();
    const PlayerView &player = players[std::size_t(row)];
    const QString name = player.named() ? QLatin1Char('"') + visibleText(player.name(), codePage_) + QLatin1Char('"')
                                        : visibleText(player.name(), codePage_);
    const QString tip = QStringLiteral("Name: %1\nAddress: %2:%3\nConnected: %4")
                            .arg(name, QString::fromStdString(player.address()))
                            .arg(player.port())
                            .arg(logTime(player.since().toLocalTime()));
    // A long name is shown whole, over as many lines as it needs.
    return wrappedLines(tip);
}

bool PlayerPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Each line's tooltip is made when asked for, from the registry as it is at that moment.
    // Events also come while the list is being destroyed: look at the type first, and never call
    // into the list for an event that is not a tooltip.
    if (event->type() == QEvent::ToolTip && watched == list_->viewport()) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = playerToolTip(list_->indexAt(help->pos()).row());
        if (tip.isEmpty())
            QToolTip::hideText();
        else  // a name is shown as it is, never as markup
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpacePre), list_->viewport());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quellmark
