// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowProgram.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <cstdio>
#include <string>

#include "SystemWords.h"

namespace quellmark {

namespace {

// One argument as the C runtime's command line parsing reads it back: in quotes when it holds a
// blank or a quote, a quote escaped with a backslash, and the backslashes before a quote (or
// before the closing quote) doubled.
std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

QString lastErrorText()
{
    return QString::fromStdString(systemText(::GetLastError()));
}

}  // namespace

bool displayAvailable()
{
    return true;
}

int execWindowProgram(char *const[])
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                                     + QStringLiteral("/quellmark-server-window.exe"));
    // The arguments as the system keeps them (argv has only the ANSI code page's characters),
    // with the window program in the first one's place.
    int count = 0;
    wchar_t **words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::wstring commandLine = quoted(program.toStdWString());
    for (int i = 1; words && i < count; ++i)
        commandLine += L' ' + quoted(words[i]);
    ::LocalFree(words);

    // The window program goes with this one: a job that ends its processes when its last handle,
    // this process's, is closed, however this process ends.
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::fflush(stdout);
    std::fflush(stderr);
    if (!::CreateProcessW(program.toStdWString().c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &started)) {
        std::fprintf(stderr, "quellmark-server: cannot start the window program %s: %s (--headless runs without it)\n",
                     program.toUtf8().constData(), lastErrorText().toUtf8().constData());
        if (job)
            ::CloseHandle(job);
        return 1;
    }
    if (job)
        ::AssignProcessToJobObject(job, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exitCode = 1;
    ::GetExitCodeProcess(started.hProcess, &exitCode);
    ::CloseHandle(started.hProcess);
    if (job)
        ::CloseHandle(job);
    return int(exitCode);
}

}  // namespace quellmark
