#include "WindowLook.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QWidget>

#include "WindowStyle.h"

// Resources compiled into a static library stay out of the program unless something refers to
// them; this reference pulls them in and registers them. It must be outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(quellmark);
}

namespace quellmark {

QIcon programIcon()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/quellmark/quellmark.png"));
}

void applyWindowLook(QWidget *window)
{
    const QIcon icon = programIcon();
    window->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    auto *style = new WindowStyle(QApplication::style()->name());
    style->setParent(window);
    window->setStyle(style);
    for (QWidget *control : window->findChildren<QWidget *>())
        control->setStyle(style);
}

}  // namespace quellmark
