// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

namespace quellmark {

// The application object. An exception that escapes a handler must not cross Qt's event loop:
// it ends that handler, the operator sees its message in the error box, and the program goes on.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace quellmark
