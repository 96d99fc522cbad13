// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A control connection by plain system calls, for a client that reads only when the test says
// so: Qt's sockets read whatever arrives on their own. A Unix domain socket, or on Windows the
// control pipe, opened for overlapped I/O so that nothing here waits on the server, which runs
// in this process's event loop.
#include <QByteArray>
#include <QString>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

class RawControl
{
public:
    static constexpr int WaitMs = 10000;

    // receiveBuffer: a small receive buffer for a client that falls behind; on Windows the pipe's
    // buffer is the server's to set.
    explicit RawControl(const QString &path, int receiveBuffer = 0)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(receiveBuffer);
        // Every instance busy: the server, in this process's loop, makes the next one.
        [[maybe_unused]] const bool opened = QTest::qWaitFor(
            [&] {
                pipe_ = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
                return pipe_ != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY;
            },
            WaitMs);
        connected = pipe_ != INVALID_HANDLE_VALUE;
        event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
#else
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = path.toLocal8Bit();
        std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
        connected = ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
#endif
    }
    ~RawControl()
    {
#ifdef Q_OS_WIN
        if (pipe_ != INVALID_HANDLE_VALUE) {
            ::CancelIo(pipe_);
            ::CloseHandle(pipe_);
        }
        ::CloseHandle(event_);
#else
        ::close(descriptor);
#endif
    }

    // Writes all of bytes, running the event loop while the server has no room for them.
    bool write(const QByteArray &bytes)
    {
#ifdef Q_OS_WIN
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        ::ResetEvent(event_);
        if (!::WriteFile(pipe_, bytes.constData(), DWORD(bytes.size()), nullptr, &overlapped)
            && ::GetLastError() != ERROR_IO_PENDING)
            return false;
        const bool done = QTest::qWaitFor([&] { return HasOverlappedIoCompleted(&overlapped); }, WaitMs);
        if (!done)
            ::CancelIo(pipe_);
        DWORD written = 0;
        return ::GetOverlappedResult(pipe_, &overlapped, &written, TRUE) && written == DWORD(bytes.size());
#else
        qsizetype sent = 0;
        return QTest::qWaitFor(
                   [&] {
                       while (sent < bytes.size()) {
                           const ssize_t n = ::send(descriptor, bytes.constData() + sent,
                                                    std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
                           if (n <= 0)
                               return n < 0 && errno != EAGAIN;  // a failure ends the wait too
                           sent += n;
                       }
                       return true;
                   },
                   WaitMs)
            && sent == bytes.size();
#endif
    }

    // Reads until done(received) or the server closes the connection; false when neither came.
    template <typename Done> bool readUntil(Done done)
    {
        return QTest::qWaitFor(
            [&] {
                readWaiting();
                return done(received) || closed;
            },
            WaitMs);
    }

    // Reads until the server has closed the connection.
    bool readToEnd()
    {
        return readUntil([](const QByteArray &) { return false; }) && closed;
    }

    // The status lines received so far.
    QList<QByteArray> statusLines() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &line : received.split('\n'))
            if (line.startsWith("OK") || line.startsWith("ERROR"))
                lines << line;
        return lines;
    }

    bool connected = false;
    bool closed = false;
    QByteArray received;

    // Takes what waits now, without waiting, and notes the server's close.
    void readWaiting()
    {
        char buffer[65536];
#ifdef Q_OS_WIN
        for (;;) {
            DWORD waiting = 0;
            if (!::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr)) {
                closed = true;
                return;
            }
            if (waiting == 0)
                return;
            OVERLAPPED overlapped{};
            overlapped.hEvent = event_;
            ::ResetEvent(event_);
            DWORD got = 0;
            if ((!::ReadFile(pipe_, buffer, std::min<DWORD>(waiting, sizeof buffer), nullptr, &overlapped)
                 && ::GetLastError() != ERROR_IO_PENDING)
                || !::GetOverlappedResult(pipe_, &overlapped, &got, TRUE)) {
                closed = true;
                return;
            }
            received.append(buffer, qsizetype(got));
        }
#else
        for (;;) {
            const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n == 0 || errno != EAGAIN)
                closed = true;
            return;
        }
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
#else
    int descriptor = -1;
#endif
};
