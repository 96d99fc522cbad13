/*
 * Writes the program's own time-stamped lines to standard error and names the signals they
 * mention.
 */
#include "ServiceLog.h"

#include <QDateTime>

#include <csignal>
#include <cstdio>

namespace quellmark {

void printLogLine(const QString &text)
{
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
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
    // Any other number is shown as it is: 10 gives "signal 10".
    return QStringLiteral("signal %1").arg(signo);
}

}  // namespace quellmark
