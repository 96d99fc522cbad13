// SPDX-License-Identifier: GPL-3.0-or-later
#include "DumpFiles.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "DumpName.h"

namespace fs = std::filesystem;

namespace quellmark {

namespace {

// The file attributes that make an entry no dump: a directory, a link or another reparse point,
// a device, and what the game's own search passes over, hidden and system files.
constexpr DWORD NotADump = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE
    | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The system's error as the library knows it: the usual ones as their portable conditions, so
// that they read the same everywhere ("Permission denied"), the rest as the system's number.
std::error_code systemError(DWORD number)
{
    switch (number) {
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_WRITE_PROTECT:
        return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
        return std::make_error_code(std::errc::not_a_directory);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::make_error_code(std::errc::not_enough_memory);
    case ERROR_TOO_MANY_OPEN_FILES:
        return std::make_error_code(std::errc::too_many_files_open);
    default:
        return std::error_code(int(number), std::system_category());
    }
}

bool isGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

struct SearchCloser
{
    void operator()(HANDLE search) const { ::FindClose(search); }
};

}  // namespace

struct DumpSearch::System
{
    std::unique_ptr<void, SearchCloser> search;
    WIN32_FIND_DATAW found{};  // the entry found last, not looked at yet
};

DumpSearch::DumpSearch(fs::path dir)
    : dir_(std::move(dir))
{ }

DumpSearch::~DumpSearch() = default;

// FindFirstFile's search, in its order: the file system's own (by name on NTFS, as the entries
// were made on FAT). The search's pattern is the dump pattern, and each name it finds is checked
// again, since the system's wildcards also match the short 8.3 names ("condump1.txtx" is found
// as CONDUM~1.TXT).
bool DumpSearch::next(std::size_t atMost, const std::function<void(const fs::path &)> &take)
{
    if (over_)
        return true;
    if (!system_) {
        auto opened = std::make_unique<System>();
        const fs::path pattern = dir_ / L"condump*.txt";
        const HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &opened->found, FindExSearchNameMatch,
                                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (first == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // No entry matches: the whole directory was seen all the same.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
                error_ = systemError(error);
            over_ = true;
            return true;
        }
        opened->search.reset(first);
        system_ = std::move(opened);
    }
    WIN32_FIND_DATAW &found = system_->found;
    for (std::size_t looked = 0; looked < std::max<std::size_t>(atMost, 1); ++looked) {
        const fs::path name(found.cFileName);
        if ((found.dwFileAttributes & NotADump) == 0 && isDumpName(name))
            take(dir_ / name);
        if (!::FindNextFileW(system_->search.get(), &found)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_NO_MORE_FILES)
                error_ = systemError(error);
            system_.reset();
            over_ = true;
            return true;
        }
    }
    return false;
}

std::error_code removeDump(const fs::path &file)
{
    // The system refuses to delete a read-only file: such a dump is read, but it stays.
    if (::DeleteFileW(file.c_str()))
        return {};
    const DWORD error = ::GetLastError();
    return isGone(error) ? std::error_code() : systemError(error);
}

std::FILE *openDump(const fs::path &file, std::uintmax_t &size, std::error_code &error)
{
    // Shared for reading, writing and deleting: the game may go on with it while it is read. The
    // link itself is opened, not what it names, and then passed over.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        if (!isGone(failure))
            error = systemError(failure);
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        error = systemError(::GetLastError());
        ::CloseHandle(handle);
        return nullptr;
    }
    // Another entry may stand under the name by now: only a dump is read.
    if ((information.dwFileAttributes & NotADump) != 0 || ::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return nullptr;
    }
    size = (std::uintmax_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    const int descriptor = ::_open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        error = std::make_error_code(std::errc::too_many_files_open);
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE *stream = ::_fdopen(descriptor, "rb");
    if (!stream) {
        error = std::make_error_code(std::errc::too_many_files_open);
        ::_close(descriptor);
    }
    return stream;
}

bool dumpHasSize(std::FILE *stream, std::uintmax_t size)
{
    LARGE_INTEGER now{};
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    return ::GetFileSizeEx(handle, &now) && std::uintmax_t(now.QuadPart) == size;
}

}  // namespace quellmark
