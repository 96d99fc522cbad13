// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLog.h"

#include <QSaveFile>

#include "EventLogLine.h"
#include "TeamRelay.h"

namespace quellmark {

EventLog::EventLog(QObject *parent)
    : QObject(parent)
    , codePage_(*PlayersCodePage::named(QString::fromLatin1(PlayersCodePage::DefaultName)))
{ }

EventLog::EventLog(TeamRelay &relay, PlayersCodePage codePage, QObject *parent)
    : QObject(parent)
    , codePage_(std::move(codePage))
{
    connect(&relay, &TeamRelay::relayEvent, this, &EventLog::log);
}

void EventLog::log(const RelayEvent &event)
{
    append(eventLogLine(event, codePage_));
}

void EventLog::append(const QString &line)
{
    if (lines_.size() == MaxLines)
        lines_.pop_front();
    lines_.push_back(line);
    emit lineAdded(line);
}

QString EventLog::saveTo(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    for (const QString &line : lines_) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (file.write(bytes) != bytes.size())
            return file.errorString();
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

}  // namespace quellmark
