// SPDX-License-Identifier: GPL-3.0-or-later
#include "TipPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include "ScreenPlacement.h"

namespace quellmark {

namespace {
// Lets Qt show its tooltip first, then moves the label to a better spot, since its size is known
// only then. The position is worked out by plain geometry without touching widgets. Everything
// passed to that step must already be in screen coordinates.
constexpr int Gap = 2;
}  // namespace

QPoint tipPosition(const QRect &control, const QSize &tip, const QRect &screen, const QList<QRect> &clearOf)
{
    // In order of preference. With the control's top at 100 and a tip 20 high, the first starts at
    // 78 and ends at 97, leaving rows 98 and 99 free.
    const QPoint candidates[] = {
        QPoint(control.left(), control.top() - Gap - tip.height()),
        QPoint(control.left(), control.bottom() + 1 + Gap),
        QPoint(control.right() + 1 + Gap, control.top()),
    };
    for (const QPoint &candidate : candidates) {
        const QRect placed(candidate, tip);
        if (!screen.contains(placed))
            continue;
        if (std::none_of(clearOf.begin(), clearOf.end(),
                         [&](const QRect &button) { return button.intersects(placed); }))
            return candidate;
    }
    return placedInside(QRect(candidates[0], tip), screen);
}

void showTipClearOfButtons(QWidget *control, const QString &text)
{
    QToolTip::showText(control->mapToGlobal(QPoint(0, 0)), text, control, control->rect());
    // Qt places its tooltip below the pointer, where it may lie over a button and take its
    // click; it is moved once shown.
    QWidget *tip = nullptr;
    // Qt offers no accessor for its tooltip label, so it is found by object name.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            tip = top;
    if (!tip)
        return;
    QList<QRect> buttons;
    // Hidden buttons take no clicks, so they block no place.
    for (const QAbstractButton *button : control->window()->findChildren<QAbstractButton *>())
        if (button->isVisible())
            buttons << QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QScreen *screen = control->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 20, 1 << 20));
    tip->move(tipPosition(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()), tip->size(), area, buttons));
}

}  // namespace quellmark
