// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QString;
class QWidget;

namespace quellmark {

// Where a tooltip of size tip goes for a control at control (all in screen coordinates): just
// above the control, else just below it, else right of it, each kept on screen, taking the first
// that covers none of clearOf (the window's buttons, so that a tooltip never takes a click meant
// for one). With no such place: above, on screen.
QPoint tipPosition(const QRect &control, const QSize &tip, const QRect &screen, const QList<QRect> &clearOf);

// Shows text as control's tooltip at tipPosition, clear of every button of control's window.
void showTipClearOfButtons(QWidget *control, const QString &text);

}  // namespace quellmark
