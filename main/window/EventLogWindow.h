#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace quellmark {

class EventLog;

// A window of its own beside the main window, not modal: the event log with the newest line at
// the bottom. It follows new lines while the operator is at the bottom and stays where the
// operator scrolled to otherwise. "Save…" writes the log to a file of the operator's choice.
class EventLogWindow : public QWidget
{
    Q_OBJECT
public:
    explicit EventLogWindow(const EventLog &log, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return view_; }
    // Writes the log to path; an error goes to the operator in a message box. False on error.
    bool saveTo(const QString &path);

private:
    void addLine(const QString &line);
    void askAndSave();

    const EventLog &log_;
    QPlainTextEdit *view_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *close_ = nullptr;
};

}  // namespace quellmark
