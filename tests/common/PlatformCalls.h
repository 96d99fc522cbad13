// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few system calls the tests make themselves, where Unix and Windows differ: resetting a
// connection, stopping the server's side of one, sending without waiting, a raw client with a
// small receive window, standard error sent elsewhere, and asking a server process to end as
// the system would (SIGTERM; on Windows the end of the session).
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <io.h>
#include <tlhelp32.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

namespace platform {

#ifdef Q_OS_WIN
using Socket = SOCKET;
constexpr int ConnectionReset = WSAECONNRESET;
constexpr int NotASocket = WSAENOTSOCK;
#else
using Socket = int;
constexpr int ConnectionReset = ECONNRESET;
constexpr int NotASocket = ENOTSOCK;
#endif

// Whether the tests run under Wine rather than Windows, for what Wine does differently
// (docs/portability.md): it reports a peer's reset as an orderly close, so that no reset can be
// seen there.
inline bool underWine()
{
#ifdef Q_OS_WIN
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Lines of a program's output as the tests compare them: a Windows program's standard output in
// text mode ends its lines with CR LF.
inline QByteArray unixLines(QByteArray output)
{
#ifdef Q_OS_WIN
    output.replace("\r\n", "\n");
#endif
    return output;
}

// The error of a bind to a port another program listens on with exclusive use: WSAEADDRINUSE
// (10048) on Windows; Wine answers WSAEACCES (10013) instead, which the tests take from it as what
// it is, a difference of Wine's (docs/portability.md).
inline int addressInUse()
{
#ifdef Q_OS_WIN
    return underWine() ? WSAEACCES : WSAEADDRINUSE;
#else
    return EADDRINUSE;
#endif
}

// Makes the close of a socket a reset rather than an orderly end: a zero linger time.
inline void resetOnClose(qintptr socket)
{
    const linger abortive{1, 0};
    ::setsockopt(Socket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
}

// The server's side of a connection can no longer send.
inline void stopSending(qintptr socket)
{
#ifdef Q_OS_WIN
    ::shutdown(Socket(socket), SD_SEND);
#else
    ::shutdown(Socket(socket), SHUT_WR);
#endif
}

// The socket stops being one, so that the next call on it fails as a call, not as the peer's
// end: on Unix another file takes its descriptor, on Windows its handle is closed.
inline void breakSocket(qintptr socket)
{
#ifdef Q_OS_WIN
    ::closesocket(Socket(socket));
#else
    const int notASocket = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(notASocket, int(socket));
    ::close(notASocket);
#endif
}

// What the system's send takes of the bytes without waiting on a non-blocking socket; 0 or
// less when it takes none now.
inline long sendNow(qintptr socket, const char *data, qsizetype size)
{
#ifdef Q_OS_WIN
    return ::send(Socket(socket), data, int(size), 0);
#else
    return long(::send(Socket(socket), data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL));
#endif
}

inline bool setSendBuffer(qintptr socket, int bytes)
{
    return ::setsockopt(Socket(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes)
        == 0;
}

// A TCP client by plain system calls, connected to the port at an IPv4 address (the loopback
// unless told) with a receive window of receiveBuffer bytes set before it connects (0: the
// system's), that reads only when the test says so.
class RawClient
{
public:
    RawClient(quint16 port, int receiveBuffer, const char *address = "127.0.0.1")
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (receiveBuffer > 0)
            ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&receiveBuffer),
                         sizeof receiveBuffer);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &server.sin_addr);
        connected = ::connect(socket_, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
#ifdef Q_OS_WIN
        u_long on = 1;
        ::ioctlsocket(socket_, FIONBIO, &on);
#else
        ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
#endif
    }
    ~RawClient()
    {
#ifdef Q_OS_WIN
        ::closesocket(socket_);
#else
        ::close(socket_);
#endif
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    // Appends what is waiting now to received.
    void readNow(QByteArray &received)
    {
        char buffer[65536];
        const auto n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, qsizetype(n));
    }
    // Takes what is waiting now and drops it, as a reader that keeps its window open does.
    void drainNow()
    {
        char buffer[65536];
        [[maybe_unused]] const auto n = ::recv(socket_, buffer, sizeof buffer, 0);
    }

    bool connected = false;

private:
    Socket socket_;
};

// Sends this process's standard error to a file while it lives: what the log writes, which
// looks up standard error for every line.
class StderrToFile
{
public:
    explicit StderrToFile(const QString &path)
    {
#ifdef Q_OS_WIN
        saved_ = ::GetStdHandle(STD_ERROR_HANDLE);
        file_ =
            ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ::SetStdHandle(STD_ERROR_HANDLE, file_);
#else
        saved_ = ::dup(STDERR_FILENO);
        FILE *file = std::fopen(qPrintable(path), "w");
        ::dup2(::fileno(file), STDERR_FILENO);
        std::fclose(file);
#endif
    }
    ~StderrToFile()
    {
#ifdef Q_OS_WIN
        ::SetStdHandle(STD_ERROR_HANDLE, saved_);
        ::CloseHandle(file_);
#else
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
#endif
    }
    StderrToFile(const StderrToFile &) = delete;
    StderrToFile &operator=(const StderrToFile &) = delete;

private:
#ifdef Q_OS_WIN
    HANDLE saved_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int saved_ = -1;
#endif
};

// A pipe for a standard error that the test reads only when it says so: this process's own
// (redirectOwnStderr), or a child's (handTo, before the child starts). The pipe holds
// BufferBytes; beyond that the writer waits.
class StderrPipe
{
public:
    static constexpr int BufferBytes = 64 * 1024;

    StderrPipe()
    {
#ifdef Q_OS_WIN
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        ok = ::CreatePipe(&read_, &write_, &inherited, BufferBytes);
        ::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
#else
        int ends[2];
        ok = ::pipe2(ends, O_CLOEXEC) == 0;
        read_ = ends[0];
        write_ = ends[1];
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
#endif
    }
    ~StderrPipe()
    {
        restoreOwnStderr();
        closeWriteEnd();
        closeReadEnd();
    }
    StderrPipe(const StderrPipe &) = delete;
    StderrPipe &operator=(const StderrPipe &) = delete;

    void redirectOwnStderr()
    {
#ifdef Q_OS_WIN
        // The standard handle is the write end itself: it stays open while it is in use.
        saved_ = ::GetStdHandle(STD_ERROR_HANDLE);
        ::SetStdHandle(STD_ERROR_HANDLE, write_);
#else
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(write_, STDERR_FILENO);
        closeWriteEnd();
#endif
        redirected_ = true;
    }
    void restoreOwnStderr()
    {
        if (!redirected_)
            return;
#ifdef Q_OS_WIN
        ::SetStdHandle(STD_ERROR_HANDLE, saved_);
#else
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
#endif
        redirected_ = false;
    }

    // The child's standard error becomes the pipe's write end.
    void handTo(QProcess &process)
    {
#ifdef Q_OS_WIN
        const HANDLE end = write_;
        process.setCreateProcessArgumentsModifier([end](QProcess::CreateProcessArguments *arguments) {
            arguments->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
            arguments->startupInfo->hStdError = end;
            arguments->inheritHandles = true;
        });
#else
        const int end = write_;
        process.setChildProcessModifier([end] { ::dup2(end, STDERR_FILENO); });
#endif
    }
    // Once the child has started, this process keeps no write end: the child's end is the last.
    void closeWriteEnd()
    {
#ifdef Q_OS_WIN
        if (write_ != nullptr)
            ::CloseHandle(write_);
        write_ = nullptr;
#else
        if (write_ >= 0)
            ::close(write_);
        write_ = -1;
#endif
    }

    // The reader goes, as the end of a shell pipeline does: what the writer writes later fails.
    void closeReadEnd()
    {
#ifdef Q_OS_WIN
        if (read_ != nullptr)
            ::CloseHandle(read_);
        read_ = nullptr;
#else
        if (read_ >= 0)
            ::close(read_);
        read_ = -1;
#endif
    }

    // Appends what waits in the pipe now to received; false when nothing did.
    bool readNow(QByteArray &received)
    {
        char buffer[65536];
#ifdef Q_OS_WIN
        DWORD waiting = 0;
        if (!::PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            return false;
        DWORD got = 0;
        if (!::ReadFile(read_, buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr) || got == 0)
            return false;
#else
        const ssize_t got = ::read(read_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
#endif
        received.append(buffer, qsizetype(got));
        return true;
    }
    // Bytes waiting in the pipe; -1 when the system cannot tell.
    long waitingBytes() const
    {
#ifdef Q_OS_WIN
        DWORD waiting = 0;
        return ::PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr) ? long(waiting) : -1;
#else
        int bytes = 0;
        return ::ioctl(read_, FIONREAD, &bytes) == 0 ? bytes : -1;
#endif
    }

    bool ok = false;

private:
#ifdef Q_OS_WIN
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    HANDLE saved_ = nullptr;
#else
    int read_ = -1;
    int write_ = -1;
    int saved_ = -1;
#endif
    bool redirected_ = false;
};

#ifdef Q_OS_WIN
// The process that started process pid (0 when it is gone).
inline DWORD parentOf(DWORD pid)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == pid)
            parent = entry.th32ParentProcessID;
    ::CloseHandle(snapshot);
    return parent;
}
#endif

// Asks a server process to end as the system asks a program: SIGTERM; on Windows, where a
// console's Ctrl+C cannot be sent from one program to another without a console both share, the
// end of the session, told to the hidden session window of the server (or of the window
// program it started) as the system tells it at logoff. False when there was nobody to tell.
inline bool askToEnd(const QProcess &process)
{
#ifdef Q_OS_WIN
    const DWORD pid = DWORD(process.processId());
    HWND window = nullptr;
    // The window may not be made yet in a process just started.
    const bool found = QTest::qWaitFor(
        [&] {
            for (window = ::FindWindowExW(nullptr, nullptr, L"QuellmarkServerSession", nullptr); window;
                 window = ::FindWindowExW(nullptr, window, L"QuellmarkServerSession", nullptr)) {
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner == pid || parentOf(owner) == pid)
                    return true;
            }
            return false;
        },
        10000);
    if (!found)
        return false;
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    ::PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    return true;
#else
    return ::kill(pid_t(process.processId()), SIGTERM) == 0;
#endif
}

}  // namespace platform
