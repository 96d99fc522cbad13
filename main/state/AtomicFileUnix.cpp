// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic files on Unix: write, fsync, rename, then fsync the directory, which makes the rename last.
#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quellmark {

namespace {

std::string failed(const std::string &what, int number)
{
    return what + ": " + std::strerror(number);
}

// The part of path before its last slash: "/var/lib/bans" gives "/var/lib", "/bans" gives "/", and
// a bare "bans" gives ".", the working directory.
std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncDirectory(const std::string &path, std::string &error)
{
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = failed("opening its directory", errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // Kept before close(), which may overwrite errno while the reason for a failed fsync is still
    // to be reported.
    const int number = errno;
    ::close(fd);
    if (!synced)
        error = failed("flushing its directory", number);
    return synced;
}

// write() may take fewer bytes than asked, so each round drops what was taken and goes on with the
// rest. A call interrupted by a signal is simply repeated; empty input succeeds without a write.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

bool replaceFileAtomically(const std::string &path, std::string_view bytes, std::string &error)
{
    const std::string temporary = path + ".new";
    // Not through a link someone left there; a leftover of a crash is simply overwritten.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = failed("creating " + temporary, errno);
        return false;
    }
    // The flush has to come before the rename: otherwise a power cut could leave the final name on
    // a file whose bytes never reached the disk.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        error = failed("writing " + temporary, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // Some file systems report a failed write only at close, so its result counts too and the old
    // file stays in place.
    if (::close(fd) != 0) {
        error = failed("writing " + temporary, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The temporary file lies in the same directory, since rename() cannot cross file systems;
    // readers see either the old file or the new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = failed("renaming " + temporary, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return syncDirectory(path, error);
}

bool removeFileDurably(const std::string &path, std::string &error)
{
    if (::unlink(path.c_str()) != 0) {
        // Already gone counts as success, and as nothing was removed here the directory is not
        // flushed.
        if (errno == ENOENT)
            return true;
        error = failed("removing it", errno);
        return false;
    }
    return syncDirectory(path, error);
}

}  // namespace quellmark
