// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorGathering.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "ErrorBox.h"
#include "LogFormat.h"
#include "WindowLook.h"

namespace quellmark {

namespace {
// Set on the box once the operator clicked it or pressed a key in it.
constexpr const char *OperatorTurnedTo = "quellmarkOperatorTurnedTo";
// How long after the box appeared an activation counts as the platform's, not the operator's.
constexpr int ActivationGraceMs = 1000;

// The times and the count on a line of their own under the error, kept on one line: a wrapped
// "log" alone on a line reads badly.
void showTimes(QMessageBox *box, const QString &text)
{
    box->setInformativeText(text);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setWordWrap(false);
}

QString shownTime(const QDateTime &when, const QDateTime &now)
{
    return when.date() == now.date() ? when.toString(QStringLiteral("HH:mm:ss")) : logTime(when);
}
}  // namespace

QString errorTimesText(const QDateTime &first, int more, const QDateTime &last, const QDateTime &now)
{
    const QString at = QStringLiteral("at ") + shownTime(first, now);
    if (more == 0)
        return at;
    return QStringLiteral("%1, and %2 more %3 since, the last at %4; see the event log")
        .arg(at)
        .arg(more)
        .arg(more == 1 ? QStringLiteral("error") : QStringLiteral("errors"), shownTime(last, now));
}

ErrorGathering::ErrorGathering(QWidget *window)
    : QObject(window)
    , window_(window)
{ }

void ErrorGathering::report(const QString &message, const QString &who)
{
    printError(message);
    // Without a display nobody could close a box: standard error is all.
    if (headless())
        return;
    // A box that was closed and waits to be deleted counts nothing more.
    const QDateTime now = QDateTime::currentDateTime();
    const bool shown = box_ && box_->isVisible();
    if (shown || opening_) {
        ++more_;
        lastAt_ = now;
        if (shown)
            showTimes(box_, errorTimesText(firstAt_, more_, lastAt_));
        return;
    }
    // Never inside the handler that met the error: the box opens when it has ended.
    firstMessage_ = message;
    firstWho_ = who;
    firstAt_ = now;
    lastAt_ = now;
    more_ = 0;
    opening_ = true;
    QMetaObject::invokeMethod(this, &ErrorGathering::open, Qt::QueuedConnection);
}

bool ErrorGathering::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the box sends events of its own while it is being destroyed, when it is a
    // QMessageBox no longer and box_ must not be looked at.
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::NonClientAreaMouseButtonPress && type != QEvent::KeyPress
         && type != QEvent::WindowActivate)
        || watched != box_)
        return QObject::eventFilter(watched, event);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::KeyPress:
        box_->setProperty(OperatorTurnedTo, true);
        break;
    case QEvent::WindowActivate:
        if (!box_->property(OperatorTurnedTo).toBool() && returnTo_ && returnTo_ != box_) {
            QPointer<QWidget> back = returnTo_;
            // Once the activation has been handled, not inside it.
            QMetaObject::invokeMethod(
                this,
                [back] {
                    if (back)
                        back->activateWindow();
                },
                Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ErrorGathering::open()
{
    opening_ = false;
    QString text = withFullStop(firstMessage_);
    if (!firstWho_.isEmpty())
        text += QLatin1Char('\n') + firstWho_;
    auto *box = new QMessageBox(QMessageBox::Critical, ApplicationTitle, text, QMessageBox::Ok, window_);
    box->setObjectName(QStringLiteral("ErrorBox"));
    takeWindowLook(box, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal, and shown without being activated: the operator's typing stays where it was.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    // Some platforms and window managers activate a new window all the same: an activation
    // that comes right after the box appeared, before the operator turned to it, goes back to
    // the window that had it. Later ones are the operator's own choice.
    box->installEventFilter(this);
    box->setProperty(OperatorTurnedTo, false);
    returnTo_ = QApplication::activeWindow();
    QTimer::singleShot(ActivationGraceMs, this, [this, box] {
        if (box_ == box)
            returnTo_ = nullptr;
    });
    // A name is shown as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    showTimes(box, errorTimesText(firstAt_, more_, lastAt_));
    // Closed, it counts no more: the next error opens a box of its own.
    connect(box, &QDialog::finished, this, [this, box] {
        if (box_ == box)
            box_ = nullptr;
    });
    box_ = box;
    box->show();
}

}  // namespace quellmark
