// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemChecks.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

namespace quellmark {

namespace {

std::wstring widePath(const QString &path)
{
    return path.toStdWString();
}

}  // namespace

QStringList programArguments(int, char **)
{
    QStringList arguments;
    int count = 0;
    wchar_t **words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; words && i < count; ++i)
        arguments << QString::fromWCharArray(words[i]);
    ::LocalFree(words);
    return arguments;
}

QString dumpDirectoryProblem(const QString &path)
{
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_ACCESS_DENIED
            ? QStringLiteral("not accessible: hidden or read-only for the service")
            : QStringLiteral("not a directory");
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return QStringLiteral("not a directory");
    // Listing it is the first thing the monitor does; whether it may delete there shows only
    // when it tries, as the access lists of Windows do not say so beforehand.
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(widePath(path + QStringLiteral("\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            return QStringLiteral("not accessible: hidden or read-only for the service");
        return QString();
    }
    ::FindClose(search);
    return QString();
}

std::string plainPath(const QString &path)
{
    return path.toUtf8().toStdString();
}

QString plainText(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isIpAddress(const QByteArray &text)
{
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.constData(), &v4) == 1 || ::inet_pton(AF_INET6, text.constData(), &v6) == 1;
}

}  // namespace quellmark
