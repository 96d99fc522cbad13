// SPDX-License-Identifier: GPL-3.0-or-later
// A text file on Unix: stat, then open without waiting (O_NONBLOCK) and fstat again.
#include "TextFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmark {

namespace {

// Reads a small text file whole, or gives the reason it cannot. The path is checked by stat before
// opening and the descriptor by fstat after; two helpers word a refusal for the file type or for
// errno, and the bytes read pass through checkText last.
std::string notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    return "not a regular file";
}

std::string cannotRead(int error)
{
    return std::string("cannot be read: ") + std::strerror(error);
}

}  // namespace

bool readTextFile(const std::string &path, std::string &bytes, std::string &reason)
{
    bytes.clear();
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        reason = cannotRead(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = notRegular(status.st_mode);
        return false;
    }
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = cannotRead(errno);
        return false;
    }
    // Closes the descriptor on every return below; the reason is taken from errno before that, so
    // close cannot change it.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &status) != 0) {
        reason = cannotRead(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = notRegular(status.st_mode);
        return false;
    }
    // The extra byte tells two cases apart: a file of 65536 bytes passes, while 65537 bytes read
    // are refused by checkText.
    bytes.resize(MaxTextFileBytes + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = cannotRead(errno);
            bytes.clear();
            return false;
        }
        // A read may bring fewer bytes than asked for; only 0 marks the end.
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return checkText(bytes, reason);
}

}  // namespace quellmark
