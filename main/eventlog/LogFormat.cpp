// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFormat.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quellmark {

bool stderrIsJournal()
{
    static const bool journal = [] {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        const int colon = stream.indexOf(':');
        if (colon <= 0)
            return false;
        bool deviceOk = false;
        bool inodeOk = false;
        const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
        const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
        struct stat status
        {
        };
        return deviceOk && inodeOk && ::fstat(STDERR_FILENO, &status) == 0 && qulonglong(status.st_dev) == device
            && qulonglong(status.st_ino) == inode;
    }();
    return journal;
}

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
