// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFormat.h"

namespace quellmark {

QString logTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString logLine(const LogEntry &entry)
{
    return logTime(entry.when) + QLatin1Char(' ') + entry.text;
}

QByteArray formatLogLine(const LogEntry &entry, bool journal)
{
    if (journal)
        return formatPlainLine(entry.level, entry.text, true);
    return logLine(entry).toUtf8();
}

QByteArray formatPlainLine(LogLevel level, const QString &text, bool journal)
{
    if (journal)
        return '<' + QByteArray::number(int(level)) + '>' + text.toUtf8();
    return text.toUtf8();
}

QByteArray logLineForStderr(const LogEntry &entry)
{
    return formatLogLine(entry, stderrIsJournal());
}

QByteArray plainLineForStderr(LogLevel level, const QString &text)
{
    return formatPlainLine(level, text, stderrIsJournal());
}

}  // namespace quellmark
