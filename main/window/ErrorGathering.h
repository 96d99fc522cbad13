// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace quellmark {

// When the box's errors came, under the error: "at 20:15:09", and with more than one
// "at 20:15:09, and 968 more errors since, the last at 20:20:11; see the event log". A time of
// another day than today comes with its date.
QString errorTimesText(const QDateTime &first, int more = 0, const QDateTime &last = QDateTime(),
                       const QDateTime &now = QDateTime::currentDateTime());

// Shows the operator's errors in a box that informs without getting in the way: the box is not
// modal and appears without taking the keyboard focus, so typing goes on where it was. While a
// box is open, further errors are counted in it rather than queued as boxes of their own: one
// burst of errors is one box, which tells when its first and its last error came. Once the
// operator closes it, the next error opens a box of its own. Every error goes to standard error
// at once; the event log has them all.
class ErrorGathering : public QObject
{
    Q_OBJECT
public:
    explicit ErrorGathering(QWidget *window);

    // message: the error in the system's words; who: the player concerned, or empty. The box
    // opens once the handler that met the error has ended.
    void report(const QString &message, const QString &who);

    // The box on screen, if any.
    QMessageBox *box() const { return box_; }
    // Errors counted since the box's own.
    int moreErrors() const { return more_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();

    QWidget *window_ = nullptr;
    QPointer<QMessageBox> box_;
    QPointer<QWidget> returnTo_;  // the window that was active when the box opened
    QString firstMessage_;
    QString firstWho_;
    QDateTime firstAt_;
    QDateTime lastAt_;
    bool opening_ = false;
    int more_ = 0;
};

}  // namespace quellmark
