// SPDX-License-Identifier: GPL-3.0-or-later
#include "Application.h"

#include <QMetaObject>

#include <exception>

#include "ErrorBox.h"

namespace quellmark {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(ApplicationTitle);
    // No display name: Qt would append it to the window title, which must read exactly
    // "Quellmark - Server".
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        const QString message = QString::fromLocal8Bit(error.what());
        QMetaObject::invokeMethod(
            this, [message] { showErrorBox(activeWindow(), message); }, Qt::QueuedConnection);
    } catch (...) {
        QMetaObject::invokeMethod(
            this, [] { showErrorBox(activeWindow(), QStringLiteral("Unknown error")); }, Qt::QueuedConnection);
    }
    return false;
}

}  // namespace quellmark
