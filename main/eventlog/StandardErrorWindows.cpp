// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardError.h"

#include <windows.h>

#include <string>

#include "LogFormat.h"
#include "LogOutput.h"

namespace quellmark {

// Windows has no journal: the log goes to standard error as it does to a terminal.
bool stderrIsJournal()
{
    return false;
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with ERROR_NO_DATA
// (or ERROR_BROKEN_PIPE), and writeToStandardError reports it as a failed write.
void ignoreBrokenPipes() { }

namespace {

// A console shows characters, not the bytes of a code page: the UTF-8 lines go to it as UTF-16.
bool writeToConsole(HANDLE console, const char *data, std::size_t size)
{
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, data, int(size), nullptr, 0);
    std::wstring text(std::size_t(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, data, int(size), text.data(), units);
    const wchar_t *left = text.data();
    DWORD count = DWORD(text.size());
    while (count > 0) {
        DWORD written = 0;
        if (!::WriteConsoleW(console, left, count, &written, nullptr) || written == 0)
            return false;
        left += written;
        count -= written;
    }
    return true;
}

}  // namespace

bool writeToStandardError(const char *data, std::size_t size)
{
    // Looked up every time: a test may hand the process another standard error.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode))
        return writeToConsole(error, data, size);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(error, data, DWORD(size), &written, nullptr))
            return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace quellmark
