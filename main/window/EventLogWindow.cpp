// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QVBoxLayout>

#include "AccessibleWindow.h"
#include "EventLog.h"

namespace quellmark {

// Shows the event log as read-only text that grows with each new entry, and saves the log to a
// file. The constructor fills the view with the entries so far and then connects to the log, whose
// new entries go through addLine, which appends and trims old lines. Two flags steer the
// scrolling: following_ says whether the view keeps to the bottom, and scrolling_ marks moves made
// by the code, so that they are not taken for the operator's.
EventLogWindow::EventLogWindow(const EventLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , log_(log)
    , view_(new QPlainTextEdit(this))
    , save_(new QPushButton(QStringLiteral("Save\u2026"), this))
    , close_(new QPushButton(QStringLiteral("Close"), this))
{
    setWindowTitle(QStringLiteral("Quellmark - Event log"));
    setObjectName(QStringLiteral("EventLogWindow"));
    announceAsWindow(this);
    view_->setAccessibleName(QStringLiteral("Event log"));
    view_->setObjectName(QStringLiteral("MLog"));
    save_->setObjectName(QStringLiteral("BSave"));
    close_->setObjectName(QStringLiteral("BClose"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // An undo history would keep the lines that trimTo removes.
    view_->setUndoRedoEnabled(false);
    // Comes after setReadOnly, which sets interaction flags of its own; this adds selecting by
    // keyboard.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(close_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(buttons);
    resize(640, 360);

    QStringList lines;
    for (const LogEntry &entry : log.entries())
        lines << logLine(entry);
    view_->setPlainText(lines.join(QLatin1Char('\n')));
    QScrollBar *bar = view_->verticalScrollBar();
    // Done before the bar is connected, so this first jump to the newest line does not pass
    // through the handlers below.
    bar->setValue(bar->maximum());
    // The operator's scrolling decides whether the view follows; a bottom that moves by itself
    // (new lines, the horizontal scroll bar coming or going) is followed while it does.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrolling_)
            following_ = value == bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following_) {
            scrolling_ = true;
            bar->setValue(maximum);
            scrolling_ = false;
        }
    });
    connect(&log, &EventLog::entryAdded, this, [this](const LogEntry &entry) { addLine(logLine(entry)); });
    connect(save_, &QPushButton::clicked, this, &EventLogWindow::askAndSave);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

void EventLogWindow::addLine(const QString &line)
{
    // At the bottom the view follows the log; scrolled up, the operator reads on undisturbed:
    // the old lines wait a while, and when they go, the view moves with the lines it shows.
    QScrollBar *bar = view_->verticalScrollBar();
    // Both values are taken before the append, which can already move the bar or change its range.
    const bool follow = following_;
    const int top = bar->value();
    // While the operator reads further up, a shrinking range could push the bar onto its maximum;
    // the flag keeps that from switching following_ on.
    scrolling_ = true;
    view_->appendPlainText(line);
    const int removed = trimTo(int(EventLog::MaxLines) + (follow ? 0 : ReadingReserve));
    // Without wrapping each line is one step of the bar, so lines removed and steps are the same
    // unit: with the top at 500 and 3 lines removed, 497 shows the same text. If the lines being
    // read were themselves removed, the view stops at 0.
    bar->setValue(follow ? bar->maximum() : qMax(0, top - removed));
    scrolling_ = false;
}

int EventLogWindow::trimTo(int limit)
{
    const int excess = view_->blockCount() - limit;
    if (excess <= 0)
        return 0;
    QTextCursor oldest(view_->document()->firstBlock());
    // The selection runs from the start of the first line to the start of the first one kept, line
    // breaks included. With 103 lines and a limit of 100, it covers 3.
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    oldest.removeSelectedText();
    return excess;
}

bool EventLogWindow::saveTo(const QString &path)
{
    // The log writes the file itself, so what the view has trimmed or still holds in reserve plays
    // no part. An empty string means success.
    const QString error = log_.saveTo(path);
    if (error.isEmpty())
        return true;
    QMessageBox::critical(this, QStringLiteral("Quellmark Server"),
                          QStringLiteral("The event log could not be saved to %1: %2").arg(path, error));
    return false;
}

void EventLogWindow::askAndSave()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the event log"), QStringLiteral("quellmark-events.log"),
                                     QStringLiteral("Log files (*.log);;All files (*)"));
    // The path is empty when the operator cancels. The result of saveTo can be dropped, as it has
    // already reported a failure.
    if (!path.isEmpty())
        saveTo(path);
}

}  // namespace quellmark
