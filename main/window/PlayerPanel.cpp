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

#include "BidiIsolation.h"
#include "EventLogLine.h"
#include "EventLogWindow.h"
#include "LogFormat.h"
#include "PeerText.h"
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
    QWidget::setTabOrder(openLog_, openBans_);
    QWidget::setTabOrder(openBans_, window->findChild<QLineEdit *>(QStringLiteral("EBMessage")));

    // The list's context menu and the Delete key on the list end the selected player too; the
    // menu also bans its address and mutes it.
    disconnectAction_ = new QAction(QStringLiteral("Disconnect"), list_);
    disconnectAction_->setShortcut(QKeySequence::Delete);
    disconnectAction_->setShortcutContext(Qt::WidgetShortcut);
    banAction_ = new QAction(QStringLiteral("Ban address\u2026"), list_);
    muteAction_ = new QAction(QStringLiteral("Mute"), list_);
    list_->addActions({disconnectAction_, banAction_, muteAction_});
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    list_->viewport()->installEventFilter(this);

    connect(disconnect_, &QPushButton::clicked, this, &PlayerPanel::disconnectSelected);
    connect(disconnectAction_, &QAction::triggered, this, &PlayerPanel::disconnectSelected);
    connect(banAction_, &QAction::triggered, this, &PlayerPanel::banSelected);
    connect(muteAction_, &QAction::triggered, this, &PlayerPanel::toggleMuteSelected);
    connect(openLog_, &QPushButton::clicked, this, &PlayerPanel::showEventLog);
    connect(openBans_, &QPushButton::clicked, this, &PlayerPanel::showBans);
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
    openBans_ = new QPushButton(QStringLiteral("Bans\u2026"), group);
    openBans_->setObjectName(QStringLiteral("BBans"));
    openBans_->setGeometry(193, 100, 75, 25);
    for (QWidget *control : {static_cast<QWidget *>(count_), static_cast<QWidget *>(disconnect_),
                             static_cast<QWidget *>(openLog_), static_cast<QWidget *>(openBans_)}) {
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
    banAction_->setEnabled(any);
    muteAction_->setEnabled(any);
    const std::optional<PlayerView> player = selectedPlayer();
    muteAction_->setText(player && player->muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
}

std::optional<PlayerView> PlayerPanel::selectedPlayer() const
{
    const int row = selectedRow();
    const std::vector<PlayerView> players = server_.players();
    if (row < 0 || std::size_t(row) >= players.size() || std::size_t(list_->count()) != players.size())
        return std::nullopt;
    return players[std::size_t(row)];
}

void PlayerPanel::disconnectSelected()
{
    const std::optional<PlayerView> player = selectedPlayer();
    if (!player)
        return;
    server_.disconnectPlayer(player->number());
    // The operator goes on in the list, but with nobody selected: a double click on the button
    // or a second Delete must not end the next player. The button waits for a choice.
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
    selectedSerial_ = 0;
    followSelection();
    list_->setFocus(Qt::OtherFocusReason);
}

void PlayerPanel::banSelected()
{
    const std::optional<PlayerView> player = selectedPlayer();
    if (!player || banDialog_)
        return;
    const QString who =
        QStringLiteral("player #%1 \"%2\" (%3)")
            .arg(player->number())
            .arg(isolatedText(visibleText(player->name(), codePage_)), QString::fromStdString(player->address()));
    banDialog_ = new BanDialog(who, QString::fromStdString(player->address()), window_);
    takeWindowLook(banDialog_, window_);
    banDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(banDialog_, &QDialog::accepted, this, [this, dialog = banDialog_.data()] {
        if (const std::optional<AddressRange> range = dialog->range())
            server_.ban(*range, dialog->durationMs(), dialog->reason(), OperatorSource);
    });
    // Window-modal, and without a loop of its own: the players are served meanwhile.
    banDialog_->open();
}

void PlayerPanel::toggleMuteSelected()
{
    if (const std::optional<PlayerView> player = selectedPlayer())
        server_.setMuted(player->number(), !player->muted(), OperatorSource);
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

void PlayerPanel::showBans()
{
    if (!bansWindow_) {
        bansWindow_ = new BansWindow(server_, window_);
        takeWindowLook(bansWindow_, window_);
    }
    bansWindow_->showBans();
    bansWindow_->show();
    bansWindow_->raise();
    bansWindow_->activateWindow();
}

QString PlayerPanel::playerToolTip(int row) const
{
    const std::vector<PlayerView> players = server_.players();
    if (row < 0 || std::size_t(row) >= players.size())
        return QString();
    const PlayerView &player = players[std::size_t(row)];
    const QString shown = isolatedText(visibleText(player.name(), codePage_));
    const QString name = player.named() ? QLatin1Char('"') + shown + QLatin1Char('"') : shown;
    QString tip = QStringLiteral("Name: %1\nAddress: %2\nConnected: %3")
                      .arg(name, QString::fromStdString(peerText(player.address(), player.port())),
                           logTime(player.since().toLocalTime()));
    if (player.muted())
        tip += QStringLiteral("\nMuted: its lines reach only itself");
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
