// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window's player list box shows, row by row.
#include <QListWidget>
#include <QStringList>

inline QStringList shownPlayers(const QWidget *window)
{
    QStringList rows;
    const auto *box = window->findChild<QListWidget *>("LBClients");
    for (int i = 0; i < box->count(); ++i)
        rows << box->item(i)->text();
    return rows;
}
