/*
 * Shows a message in a critical error box and blocks the caller until the operator closes it.
 */
#include "ErrorBox.h"

#include <QMessageBox>

namespace quellmark {

QString withFullStop(const QString &message)
{
    // Compares character codes: "Error 5" gains a stop, while "Done.", "Stop!" and empty text stay
    // unchanged.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle, withFullStop(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace quellmark
