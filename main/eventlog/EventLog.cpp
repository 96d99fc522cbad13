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

LogLevel levelOf(const RelayEvent &event)
{
    // A player's connection that failed is worth a warning; a departure, however abrupt, is not.
    if (event.kind == RelayEvent::Kind::Error)
        return LogLevel::Error;
    if (event.kind == RelayEvent::Kind::Left && event.reason == EndReason::Failed)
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
    if (programLog == this)
        programLog = nullptr;
}

void EventLog::takeProgramLines()
{
    programLog = this;
}

void EventLog::log(const RelayEvent &event)
{
    append(levelOf(event), eventText(event, codePage_));
}

void EventLog::append(LogLevel level, const QString &text)
{
    append(LogEntry{QDateTime::currentDateTime(), level, text});
}

void EventLog::append(LogEntry entry)
{
    if (entries_.size() == MaxLines)
        entries_.pop_front();
    entries_.push_back(std::move(entry));
    emit entryAdded(entries_.back());
}

QString EventLog::saveTo(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    for (const LogEntry &entry : entries_) {
        const QByteArray bytes = logLine(entry).toUtf8() + '\n';
        if (file.write(bytes) != bytes.size())
            return file.errorString();
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

void printLogLine(const QString &text, LogLevel level)
{
    if (programLog)
        programLog->append(level, text);
    else
        writeLogLine(logLineForStderr(LogEntry{QDateTime::currentDateTime(), level, text}));
}

}  // namespace quellmark
