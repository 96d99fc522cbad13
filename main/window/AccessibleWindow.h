// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace quellmark {

// Makes a window of the program's own (a plain QWidget shown as a window, such as the event
// log) known to assistive technology as a window: Qt would announce a plain widget as a filler.
// Call it before the window is shown.
void announceAsWindow(QWidget *window);

}  // namespace quellmark
