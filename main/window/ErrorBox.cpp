// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorBox.h"

#include <QMessageBox>

#include "LogFormat.h"
#include "LogOutput.h"

namespace quellmark {

QString withFullStop(const QString &message)
{
    // "Port 80" gains a full stop, while "(80)" stays, as ")" sorts before "."; an empty message
    // has no last character to look at.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

bool headless()
{
    // An unset or non-numeric variable reads as 0, so it counts as having a display.
    return qEnvironmentVariableIntValue("QUELLMARK_HEADLESS") == 1;
}

void printError(const QString &message)
{
    writeLogLine(plainLineForStderr(LogLevel::Error, ApplicationTitle + QStringLiteral(": ") + withFullStop(message)));
}

void showErrorBox(QWidget *parent, const QString &message)
{
    const QString text = withFullStop(message);
    printError(message);
    // Without a display nobody could close the box: the message on standard error is all.
    if (headless())
        return;
    QMessageBox box(QMessageBox::Critical, ApplicationTitle, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace quellmark
