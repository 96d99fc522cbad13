// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic files on Windows: the temporary file is written and flushed (FlushFileBuffers), then
// moved over the file by MoveFileEx with MOVEFILE_REPLACE_EXISTING, which replaces it in one
// step, and MOVEFILE_WRITE_THROUGH, which returns only once the move is on the disk. Windows
// has no flush of a directory to ask for beyond that. A file that another program has open
// without sharing its deletion (a reader, a virus scanner, a backup) can be neither replaced
// nor removed while it is: the move and the removal are tried again for a moment, on the
// writer's own thread.
#include "AtomicFile.h"

#include <windows.h>

#include <algorithm>

#include "SystemWords.h"

namespace quellmark {

namespace {

std::wstring wide(const std::string &text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

// "what: " and the system's words for the error, in UTF-8, without the final period.
std::string failed(const std::string &what, DWORD number)
{
    return what + ": " + systemText(number);
}

// Tries again while another program holds the file for a moment: 20 tries, 50 ms apart.
template <typename Call> bool whileHeld(Call call)
{
    for (int attempt = 0;; ++attempt) {
        if (call())
            return true;
        const DWORD error = ::GetLastError();
        if (attempt == 19
            || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION))
            return false;
        ::Sleep(50);
    }
}

bool writeAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1 << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool replaceFileAtomically(const std::string &path, std::string_view bytes, std::string &error)
{
    const std::string temporary = path + ".new";
    const std::wstring wideTemporary = wide(temporary);
    // A leftover of a crash goes first; then the name must be free, so that nothing someone put
    // there meanwhile (a link) is written through.
    if (!::DeleteFileW(wideTemporary.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = failed("creating " + temporary, ::GetLastError());
        return false;
    }
    const HANDLE file =
        ::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = failed("creating " + temporary, ::GetLastError());
        return false;
    }
    if (!writeAll(file, bytes) || !::FlushFileBuffers(file)) {
        error = failed("writing " + temporary, ::GetLastError());
        ::CloseHandle(file);
        ::DeleteFileW(wideTemporary.c_str());
        return false;
    }
    if (!::CloseHandle(file)) {
        error = failed("writing " + temporary, ::GetLastError());
        ::DeleteFileW(wideTemporary.c_str());
        return false;
    }
    const std::wstring widePath = wide(path);
    if (!whileHeld([&] {
            return ::MoveFileExW(wideTemporary.c_str(), widePath.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        })) {
        error = failed("renaming " + temporary, ::GetLastError());
        ::DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}

bool removeFileDurably(const std::string &path, std::string &error)
{
    const std::wstring widePath = wide(path);
    if (whileHeld([&] { return ::DeleteFileW(widePath.c_str()); }))
        return true;
    const DWORD number = ::GetLastError();
    if (number == ERROR_FILE_NOT_FOUND)
        return true;
    error = failed("removing it", number);
    return false;
}

}  // namespace quellmark
