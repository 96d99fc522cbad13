// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QIcon;
class QString;
class QWidget;

namespace quellmark {

// The program's icon, from the resources built into this library.
QIcon programIcon();

// Finishes the look of the built main window: the program's icon on the window and on the
// task bar, and the style of WindowStyle on the window and every control in it. The style lives
// as long as the window.
void applyWindowLook(QWidget *window);

// Gives a widget built after the window (a control added later, a window of its own) the
// window's look: its style, on the widget and everything in it, and its font.
void takeWindowLook(QWidget *widget, const QWidget *window);

// text with every line longer than columns broken, at its last blank within columns or, with
// none, right there: a tooltip of a long name stays readable and shows the name whole.
QString wrappedLines(const QString &text, int columns = 72);

}  // namespace quellmark
