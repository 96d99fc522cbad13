// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemChecks.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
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

// The file is opened without waiting (O_NONBLOCK) and checked again once open, in case it was
// swapped in between.
std::optional<std::string> readRegularFile(const QString &path, qint64 bound, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    const auto systemError = [problem](int error) {
        *problem = QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(error));
    };
    const auto notRegular = [problem](mode_t mode) {
        if (S_ISDIR(mode))
            *problem = QStringLiteral("a directory, not a file");
        else if (S_ISFIFO(mode))
            *problem = QStringLiteral("a FIFO, not a regular file");
        else if (S_ISCHR(mode) || S_ISBLK(mode))
            *problem = QStringLiteral("a device, not a regular file");
        else
            *problem = QStringLiteral("not a regular file");
    };
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        systemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        notRegular(status.st_mode);
        return std::nullopt;
    }
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        systemError(errno);
        return std::nullopt;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &status) != 0) {
        systemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        notRegular(status.st_mode);
        return std::nullopt;
    }
    std::string bytes(std::size_t(bound + 1), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            systemError(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

bool isIpAddress(const QByteArray &text)
{
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.constData(), &v4) == 1 || ::inet_pton(AF_INET6, text.constData(), &v6) == 1;
}

}  // namespace quellmark
