// SPDX-License-Identifier: GPL-3.0-or-later
// A text file on Windows: the path is UTF-8 (what the programs take from the wide command line),
// opened as a wide name; a pipe or a device (CON, NUL, COM1...) is told by the type of the handle
// the system opened, so that nothing swapped in between is read as a file.
#include "TextFile.h"

#include "SystemWords.h"

#include <windows.h>

#include <memory>

namespace quellmark {

namespace {

// "cannot be read: " and the system's words for the error, in UTF-8, without the final period.
std::string cannotRead(DWORD error)
{
    return "cannot be read: " + systemText(error);
}

struct HandleCloser
{
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

}  // namespace

bool readTextFile(const std::string &path, std::string &bytes, std::string &reason)
{
    bytes.clear();
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
    if (path.empty() || length <= 0) {
        reason = cannotRead(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    std::wstring name(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), name.data(), length);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = cannotRead(::GetLastError());
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = "a directory, not a file";
        return false;
    }
    const HANDLE opened = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        reason = cannotRead(::GetLastError());
        return false;
    }
    const std::unique_ptr<void, HandleCloser> file(opened);
    switch (::GetFileType(opened)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        reason = "a FIFO, not a regular file";
        return false;
    case FILE_TYPE_CHAR:
        reason = "a device, not a regular file";
        return false;
    default:
        reason = "not a regular file";
        return false;
    }
    bytes.resize(MaxTextFileBytes + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!::ReadFile(opened, bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr)) {
            reason = cannotRead(::GetLastError());
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return checkText(bytes, reason);
}

}  // namespace quellmark
