// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemChecks.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <memory>

namespace quellmark {

namespace {

std::wstring widePath(const QString &path)
{
    return path.toStdWString();
}

// The system's words for an error, without the period it ends with.
QString systemWords(DWORD number)
{
    wchar_t *buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, number, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length > 0 && buffer ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    ::LocalFree(buffer);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("error %1").arg(number) : text;
}

struct HandleCloser
{
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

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

std::optional<std::string> readRegularFile(const QString &path, qint64 bound, QString *problem)
{
    const auto systemError = [problem](DWORD error) {
        *problem = QStringLiteral("cannot be read: ") + systemWords(error);
    };
    const std::wstring name = widePath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        systemError(::GetLastError());
        return std::nullopt;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *problem = QStringLiteral("a directory, not a file");
        return std::nullopt;
    }
    const HANDLE opened = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        systemError(::GetLastError());
        return std::nullopt;
    }
    const std::unique_ptr<void, HandleCloser> file(opened);
    // A pipe or a device (CON, NUL, COM1...) is no text file.
    switch (::GetFileType(opened)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        *problem = QStringLiteral("a FIFO, not a regular file");
        return std::nullopt;
    case FILE_TYPE_CHAR:
        *problem = QStringLiteral("a device, not a regular file");
        return std::nullopt;
    default:
        *problem = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    std::string bytes(std::size_t(bound + 1), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!::ReadFile(opened, bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr)) {
            systemError(::GetLastError());
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

bool isIpAddress(const QByteArray &text)
{
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.constData(), &v4) == 1 || ::inet_pton(AF_INET6, text.constData(), &v6) == 1;
}

}  // namespace quellmark
