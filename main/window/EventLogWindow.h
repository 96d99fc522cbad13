// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace quellmark {

class EventLog;

// A window of its own beside the main window, not modal: the event log with the newest line at
// the bottom. It follows new lines while the operator is at the bottom and stays where the
// operator scrolled to otherwise: while the operator reads, the oldest lines stay, up to
// ReadingReserve more than the log keeps; past that they go, and the lines in view stay in view.
// "Save…" writes the log to a file of the operator's choice.
class EventLogWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ReadingReserve = 5000;

    explicit EventLogWindow(const EventLog &log, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return view_; }
    // Writes the log to path; an error goes to the operator in a message box. False on error.
    bool saveTo(const QString &path);

private:
    void addLine(const QString &line);
    // Removes the oldest lines beyond limit; returns how many went.
    int trimTo(int limit);
    void askAndSave();

    const EventLog &log_;
    QPlainTextEdit *view_ = nullptr;
    // Whether the view follows the log: true while the operator leaves it at the bottom. Kept
    // as a state rather than read off the scroll bar when a line comes, since a long line that
    // brings in the horizontal scroll bar shortens the view and moves the bottom by itself.
    bool following_ = true;
    bool scrolling_ = false;  // the view is being moved here, not by the operator
    QPushButton *save_ = nullptr;
    QPushButton *close_ = nullptr;
};

}  // namespace quellmark
