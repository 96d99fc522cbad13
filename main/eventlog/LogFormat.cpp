// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFormat.h"

#include <algorithm>

namespace quellmark {

// Turns log entries and plain texts into single lines for the log's faces and for standard error.
// The line formatters escape without backslashes, so that text already shown as "\n" is not
// escaped a second time. The ForStderr variants ask stderrIsJournal which of the two forms is
// wanted.
QString escapeControls(const QString &text, bool backslashes)
{
    // Above 0x9F only U+2028 and U+2029 are special, so the four-digit branch below sees just
    // those two; an ESC (0x1B) comes out as "\x1b".
    const auto special = [backslashes](char16_t u) {
        return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029
            || (backslashes && u == '\\');
    };
    // Text with nothing to escape is returned as it is, sharing its data.
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return special(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!special(u))
            shown += c;
        else if (u == '\r')
            shown += QLatin1String("\\r");
        else if (u == '\n')
            shown += QLatin1String("\\n");
        else if (u == '\t')
            shown += QLatin1String("\\t");
        else if (u == '\\')
            shown += QLatin1String("\\\\");
        else if (u >= 0x2000)
            shown += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

QString logTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString logTime(std::int64_t msSinceEpoch)
{
    return logTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch));
}

QString logLine(const LogEntry &entry)
{
    return logTime(entry.when) + QLatin1Char(' ') + escapeControls(entry.text, false);
}

QByteArray formatLogLine(const LogEntry &entry, bool journal)
{
    if (journal)
        return formatPlainLine(entry.level, entry.text, true);
    return logLine(entry).toUtf8();
}

QByteArray formatPlainLine(LogLevel level, const QString &text, bool journal)
{
    const QByteArray line = escapeControls(text, false).toUtf8();
    // The prefix goes on after the escaping; an Error line starts with "<3>", from which the
    // journal takes the level.
    if (journal)
        return '<' + QByteArray::number(int(level)) + '>' + line;
    return line;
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
