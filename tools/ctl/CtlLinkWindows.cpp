// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlLink.h"

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "ControlProtocol.h"
#include "SystemWords.h"

namespace quellmark::ctl {

namespace {

// How long a client waits for an instance of a busy pipe.
constexpr DWORD BusyWaitMs = 5000;

// Converts UTF-8 in two calls: the first measures, the second fills. The length is passed
// explicitly, so no ending zero is counted, and an empty text gives an empty result.
std::wstring wide(const std::string &text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string hint(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return " (is the server running, with its control pipe there?)";
    case ERROR_ACCESS_DENIED:
        return " (only the server's user and the Administrators may operate the server)";
    default:
        return std::string();
    }
}

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

CtlLink::~CtlLink()
{
    // Compared with -1 alone, not by sign as on Unix: a HANDLE is an opaque value, and -1 is also
    // INVALID_HANDLE_VALUE.
    if (handle_ != -1)
        ::CloseHandle(handleOf(handle_));
}

bool CtlLink::connect(const std::string &path, std::string &error)
{
    const std::string name = control::pipePath(path);
    const std::wstring pipe = wide(name);
    // A free instance may go to another client between the wait and the next open, hence the loop.
    // Attempts 0, 1 and 2 may each wait up to 5 seconds; the fourth open is the last, so a busy
    // pipe holds the caller for about 15 seconds at most.
    for (int attempt = 0;; ++attempt) {
        // Identification only: the server may learn who this is, never act as this user.
        const HANDLE opened = ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(opened);
            return true;
        }
        // Read before WaitNamedPipeW can replace it: when the wait times out, the message still
        // gives the reason the open failed.
        const DWORD failure = ::GetLastError();
        // Every instance has a client this moment: the server makes the next one at once.
        if (failure == ERROR_PIPE_BUSY && attempt < 3 && ::WaitNamedPipeW(pipe.c_str(), BusyWaitMs))
            continue;
        error = "cannot connect to " + name + ": " + systemText(failure) + hint(failure);
        return false;
    }
}

bool CtlLink::sendAll(const std::string &bytes, std::string &error)
{
    // Counts what WriteFile reports as written, so a partial write is continued from the first
    // byte not yet sent.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(handleOf(handle_), bytes.data() + sent, DWORD(bytes.size() - sent), &written, nullptr)) {
            error = "sending the request failed: " + systemText(::GetLastError());
            return false;
        }
        sent += written;
    }
    return true;
}

long CtlLink::receive(char *buffer, std::size_t size, std::string &error)
{
    DWORD got = 0;
    if (::ReadFile(handleOf(handle_), buffer, DWORD(size), &got, nullptr))
        return long(got);
    const DWORD failure = ::GetLastError();
    // ReadFile reports a closed pipe as an error, where recv on Unix returns 0. Mapping it to 0
    // gives callers the same end of stream on both systems.
    if (failure == ERROR_BROKEN_PIPE || failure == ERROR_PIPE_NOT_CONNECTED)
        return 0;
    error = "reading failed: " + systemText(failure);
    return -1;
}

std::string defaultSocketPath()
{
    if (const char *given = std::getenv("QUELLMARK_CONTROL"); given && *given)
        return given;
    return control::pipePath(control::DefaultPipeName);
}

// Ignores its parameters and splits the system's wide command line instead; the program's name
// comes first, as in argv. If the split fails, words is null and the list stays empty.
std::vector<std::string> utf8Arguments(int, char **)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; words && i < count; ++i) {
        // With -1 as the input length the count includes the ending zero: "bans" measures 5, so
        // the string gets 4 characters, and the second call's zero lands on the terminator the
        // string already has.
        const int length = ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(std::size_t(length > 0 ? length - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, argument.data(), length, nullptr, nullptr);
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(words);
    return arguments;
}

void readStandardInputAsBytes()
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
}

std::string socketOptionHelp()
{
    return R"(  --socket PIPE   the server's control pipe (NAME or \\.\pipe\NAME). Default:
                  $QUELLMARK_CONTROL; else \\.\pipe\quellmark-server-control
)";
}

}  // namespace quellmark::ctl
