// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace quellmark {

namespace {

// Names the property by which announceAsWindow() marks a widget and windowInterface(), a factory
// Qt asks for accessible interfaces, knows it again.
constexpr const char *AnnouncedAsWindow = "quellmarkAnnouncedAsWindow";

QAccessibleInterface *windowInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Null passes the object on to Qt's other factories.
    if (!widget || !widget->isWindow() || !widget->property(AnnouncedAsWindow).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void announceAsWindow(QWidget *window)
{
    // A static's initializer runs once, so further windows do not install the factory again.
    static const bool installed = (QAccessible::installFactory(windowInterface), true);
    Q_UNUSED(installed);
    window->setProperty(AnnouncedAsWindow, true);
}

}  // namespace quellmark
