// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include "EventLogLine.h"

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

QByteArray formatLogLine(LogLevel level, const QString &text, bool journal, const QDateTime &when, bool stamped)
{
    if (journal)
        return '<' + QByteArray::number(int(level)) + '>' + text.toUtf8();
    if (!stamped)
        return text.toUtf8();
    return (logTime(when) + QLatin1Char(' ') + text).toUtf8();
}

QByteArray logLineForStderr(LogLevel level, const QString &text, bool stamped)
{
    return formatLogLine(level, text, stderrIsJournal(), QDateTime::currentDateTime(), stamped);
}

}  // namespace quellmark
