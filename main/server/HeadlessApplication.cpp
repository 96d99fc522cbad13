// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessApplication.h"

#include <exception>

#include "LogOutput.h"

namespace quellmark {

// Passes each event to Qt's own notify inside a try block, so that what a handler throws becomes
// an error line and the result false, as for an event nobody handled.
HeadlessApplication::HeadlessApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quellmark Server"));
}

bool HeadlessApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        printLogLine(QStringLiteral("error: ") + QString::fromLocal8Bit(error.what()), LogLevel::Error);
    } catch (...) {
        printLogLine(QStringLiteral("error: Unknown error"), LogLevel::Error);
    }
    return false;
}

}  // namespace quellmark
