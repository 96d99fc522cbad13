// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLog.h"

#include <QSaveFile>

#include "EventLogLine.h"
#include "LogOutput.h"
#include "RelayEvent.h"

namespace quellmark {

namespace {

// The log that the program's own lines go to, if any.
EventLog *programLog = nullptr;

// What one entry takes: its text, and the entry with the text's header around it.
std::size_t entryBytes(const LogEntry &entry)
{
    // The same sum is added when an entry comes and subtracted when it goes, so bytes_ stays exact
    // as long as kept entries are not changed.
    return std::size_t(entry.text.size()) * sizeof(QChar) + sizeof(LogEntry) + 32;
}

LogLevel levelOf(const RelayEvent &event)
{
    // A player's connection that failed is worth a warning; a departure, however abrupt, is not.
    if (event.kind == RelayEvent::Kind::Error)
        return LogLevel::Error;
    if (event.kind == RelayEvent::Kind::Left && event.reason == EndReason::Failed)
        return LogLevel::Warning;
    if (event.kind == RelayEvent::Kind::OutOfDescriptors)
        return LogLevel::Warning;
    return LogLevel::Info;
}

}  // namespace

EventLog::EventLog(PlayersCodePage codePage, QObject *parent)
    : QObject(parent)
    , codePage_(std::move(codePage))
{ }

EventLog::~EventLog()
{
    // Another log may have taken the program's lines since; its claim must stay.
    if (programLog == this)
        programLog = nullptr;
}

void EventLog::takeProgramLines()
{
    programLog = this;
}

void EventLog::log(const RelayEvent &event)
{
    // The text is made once, here, so what is stored no longer depends on the event.
    append(levelOf(event), eventText(event, codePage_));
}

void EventLog::append(LogLevel level, const QString &text)
{
    append(LogEntry{QDateTime::currentDateTime(), level, text});
}

void EventLog::append(LogEntry entry)
{
    // The cut comes before the size is taken. Of 9000 characters 8192 stay and the note says 808;
    // the note itself comes on top of the limit.
    if (entry.text.size() > MaxLineCharacters) {
        const qsizetype cut = entry.text.size() - MaxLineCharacters;
        entry.text.truncate(MaxLineCharacters);
        entry.text += QStringLiteral(" [%1 more characters cut off]").arg(cut);
    }
    const std::size_t size = entryBytes(entry);
    // The oldest entries go until both bounds leave room for the new one. With 10000 kept, one
    // goes and the count is 10000 again.
    while (!entries_.empty() && (entries_.size() >= MaxLines || bytes_ + size > MaxBytes)) {
        bytes_ -= entryBytes(entries_.front());
        entries_.pop_front();
        // Keeps numbers steady: after the first drop, entries_[0] is entry 1 of the run.
        ++dropped_;
    }
    bytes_ += size;
    entries_.push_back(std::move(entry));
    // Emitted last, so that receivers find the entry stored and the counts up to date.
    emit entryAdded(entries_.back());
}

QString EventLog::saveTo(const QString &path) const
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file; each early return below leaves it uncommitted, and an
    // existing file at path stays as it was.
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    for (const LogEntry &entry : entries_) {
        const QByteArray bytes = logLine(entry).toUtf8() + '\n';
        if (file.write(bytes) != bytes.size())
            return file.errorString();
    }
    // Errors that appear only on flushing or renaming are caught here.
    if (!file.commit())
        return file.errorString();
    return QString();
}

void printLogLine(const QString &text, LogLevel level)
{
    // Before a log takes the lines, and after it is gone, they go straight to standard error.
    if (programLog)
        programLog->append(level, text);
    else
        writeLogLine(logLineForStderr(LogEntry{QDateTime::currentDateTime(), level, text}));
}

}  // namespace quellmark
