// SPDX-License-Identifier: GPL-3.0-or-later
#include "BansWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AccessibleWindow.h"
#include "BidiIsolation.h"
#include "LogFormat.h"
#include "Server.h"

namespace quellmark {

// Shows the server's bans as a table and lets the operator lift the selected one. The constructor
// builds the controls, connects them and fills the table with a first showBans; from then on each
// bansChanged signal rebuilds the table from the server's answer. No row keeps a link to its ban:
// the address text in the first column is what carries the selection over a rebuild and what
// liftSelected hands back to the server.
BansWindow::BansWindow(Server &server, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , server_(server)
    , list_(new QTreeWidget(this))
    , lift_(new QPushButton(QStringLiteral("Lift"), this))
    , close_(new QPushButton(QStringLiteral("Close"), this))
{
    setWindowTitle(QStringLiteral("Quellmark - Bans"));
    setObjectName(QStringLiteral("BansWindow"));
    announceAsWindow(this);
    list_->setObjectName(QStringLiteral("TBans"));
    list_->setAccessibleName(QStringLiteral("Bans"));
    lift_->setObjectName(QStringLiteral("BLift"));
    close_->setObjectName(QStringLiteral("BClose"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Since"), QStringLiteral("Until"),
                            QStringLiteral("Reason"), QStringLiteral("By")});

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(lift_);
    buttons->addWidget(close_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    resize(640, 240);

    connect(&server_, &Server::bansChanged, this, &BansWindow::showBans);
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { lift_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(lift_, &QPushButton::clicked, this, &BansWindow::liftSelected);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    showBans();
}

void BansWindow::showBans()
{
    // Asking lifts the bans whose time is up first (which may show them here already).
    const std::vector<Ban> bans = server_.bans();
    // Read only after bans() has returned, since that call may itself have rebuilt the list
    // through bansChanged. The text is kept rather than the item, because clear() deletes the
    // items.
    const QString selected = list_->selectedItems().isEmpty() ? QString() : list_->selectedItems().first()->text(0);
    list_->clear();
    for (const Ban &ban : bans) {
        auto *item = new QTreeWidgetItem(list_);
        // This text must stay one that AddressRange::parse accepts, or Lift finds no range for the
        // row.
        item->setText(0, QString::fromStdString(ban.range.text()));
        item->setText(1, logTime(ban.sinceMs));
        item->setText(2, ban.untilMs == 0 ? QStringLiteral("until lifted") : logTime(ban.untilMs));
        item->setText(3, isolatedText(QString::fromStdString(ban.reason)));
        item->setText(4, QString::fromStdString(ban.by));
        if (item->text(0) == selected)
            item->setSelected(true);
    }
    // The last column is left out: a tree view's header stretches it over the remaining width.
    for (int column = 0; column < list_->columnCount() - 1; ++column)
        list_->resizeColumnToContents(column);
    // A list that is empty from the start changes no selection and so sends no signal; without
    // this line Lift would begin enabled.
    lift_->setEnabled(!list_->selectedItems().isEmpty());
}

void BansWindow::liftSelected()
{
    const QList<QTreeWidgetItem *> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    // Text that does not parse lifts nothing.
    if (const std::optional<AddressRange> range = AddressRange::parse(selected.first()->text(0).toStdString()))
        server_.unban(*range, OperatorSource);
}

}  // namespace quellmark
