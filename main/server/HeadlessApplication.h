// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>

namespace quellmark {

// The application object of a run without the window: Qt Core only, no platform plugin. An
// exception that escapes a handler must not cross Qt's event loop: it ends that handler, its
// message goes to standard error, and the program goes on.
class HeadlessApplication : public QCoreApplication
{
public:
    HeadlessApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace quellmark
