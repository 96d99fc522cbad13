// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace quellmark {

// Where a window whose frame is frame goes so that it lies inside available: where it is when
// it fits, else moved in as little as it needs; a window larger than available keeps its top
// left corner (the caption and the first controls) in view.
QPoint placedInside(const QRect &frame, const QRect &available);

// Moves window, a top-level window about to be shown or on screen, into the available area
// (the screen less its panels) of the screen it is on, as placedInside says.
void keepOnScreen(QWidget *window);

}  // namespace quellmark
