#include "SystemSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quellmark {

namespace {

// "Windows-Socket-Fehler: <description> (<number>), auf API '<call>'": the operator's error text
// for a failed socket call, with the description's trailing blanks, line breaks and periods cut.
QString socketError(int number, const char *call)
{
    QString description = QString::fromLocal8Bit(std::strerror(number));
    while (!description.isEmpty()
           && (description.back().isSpace() || description.back() == QLatin1Char('.')))
        description.chop(1);
    return QStringLiteral("Windows-Socket-Fehler: %1 (%2), auf API '%3'")
        .arg(description)
        .arg(number)
        .arg(QLatin1String(call));
}

}  // namespace

ListenResult openListeningSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, QStringLiteral("Es kann kein neuer Socket erzeugt werden")};

    // Lets a restarted server bind while old connections linger in TIME_WAIT; a port another
    // program listens on still fails to bind.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return {-1, socketError(error, "bind")};
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        return {-1, socketError(error, "listen")};
    }
    return {fd, QString()};
}

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace quellmark
