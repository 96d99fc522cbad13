// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemChecks.h"

#include <QFile>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmark {

QStringList programArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A service's sandbox (systemd's ProtectHome=, ProtectSystem=) shows a path as inaccessible or
// read-only although its permissions allow it; that is named as such rather than "not a
// directory".
QString dumpDirectoryProblem(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return errno == EACCES ? QStringLiteral("not accessible: hidden or read-only for the service")
                               : QStringLiteral("not a directory");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("not a directory");
    if (::access(name.constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("not accessible: hidden or read-only for the service");
    return QString();
}

std::string plainPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString plainText(const std::string &text)
{
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

bool isIpAddress(const QByteArray &text)
{
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.constData(), &v4) == 1 || ::inet_pton(AF_INET6, text.constData(), &v6) == 1;
}

}  // namespace quellmark
