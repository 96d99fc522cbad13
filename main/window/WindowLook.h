#pragma once

class QIcon;
class QWidget;

namespace quellmark {

// The program's icon, from the resources built into this library.
QIcon programIcon();

// Finishes the look of the built main window: the program's icon on the window and on the
// task bar, and the style of WindowStyle on the window and every control in it. The style lives
// as long as the window.
void applyWindowLook(QWidget *window);

}  // namespace quellmark
