#include "LogOutput.h"

#include <QDateTime>

#include <csignal>
#include <cstdio>

#include "EventLogLine.h"

namespace quellmark {

void writeLogLine(const QByteArray &line)
{
    // One write per line, the newline included: lines of the log never mix.
    const QByteArray whole = line + '\n';
    std::fwrite(whole.constData(), 1, std::size_t(whole.size()), stderr);
    std::fflush(stderr);
}

void printLogLine(const QString &text, LogLevel level)
{
    writeLogLine(logLineForStderr(level, text));
}

QString signalName(int signo)
{
    switch (signo) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signo);
}

}  // namespace quellmark
