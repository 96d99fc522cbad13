// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Picks an item of a list's context menu as the operator does: the menu opens on the line, with
// a loop of its own, and the item is chosen in it.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

// False when the menu had no such item enabled.
inline bool pickFromContextMenu(QListWidget *list, int row, const QString &text)
{
    bool picked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, list, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (action->text() == text && action->isEnabled() && !picked) {
                    picked = true;
                    menu->close();
                    action->trigger();
                }
            menu->close();
        }
    });
    poll.start(20);
    QTimer guard;  // never hang on a menu that stays
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, list, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    guard.start(10000);
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return QTest::qWaitFor([&] { return picked; }, 2000);
}
