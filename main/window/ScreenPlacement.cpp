// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quellmark {

QPoint placedInside(const QRect &frame, const QRect &available)
{
    // Right and bottom first, then left and top, so that a window too large for the area keeps
    // its top left corner in view.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return QPoint(x, y);
}

void keepOnScreen(QWidget *window)
{
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QPoint inside = placedInside(frame, screen->availableGeometry());
    if (inside != frame.topLeft())
        window->move(window->pos() + (inside - frame.topLeft()));
}

}  // namespace quellmark
