// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardError.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogFormat.h"
#include "LogOutput.h"

namespace quellmark {

// Writes the log's bytes to descriptor 2 and tells whether that descriptor is the system journal.
// The write loop holds its caller until every byte is out or an error ends it, which is why
// LogWriter runs it on its own thread. It relies on ignoreBrokenPipes: without that, SIGPIPE would
// end the process before write could return an error.
bool stderrIsJournal()
{
    static const bool journal = [] {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        const int colon = stream.indexOf(':');
        // -1 means no variable or no colon, 0 an empty device part.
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

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool writeToStandardError(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        // A write may take only part: after 60 of 100 bytes, the next turn sends the other 40.
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Somebody made the descriptor non-blocking: wait for room here, in this thread.
            pollfd waiting{STDERR_FILENO, POLLOUT, 0};
            ::poll(&waiting, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace quellmark
