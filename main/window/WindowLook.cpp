// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowLook.h"

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStringList>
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

void takeWindowLook(QWidget *widget, const QWidget *window)
{
    QStyle *style = window->style();
    widget->setStyle(style);
    for (QWidget *control : widget->findChildren<QWidget *>())
        control->setStyle(style);
    widget->setFont(window->font());
}

QString wrappedLines(const QString &text, int columns)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.size() > columns) {
            const int blank = line.lastIndexOf(QLatin1Char(' '), columns);
            const int cut = blank > 0 ? blank : columns;
            lines << line.left(cut);
            line = line.mid(blank > 0 ? cut + 1 : cut);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace quellmark
