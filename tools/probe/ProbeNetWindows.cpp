// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeNet.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace quellmark::probe {

namespace {

// Standard input is no socket, and Winsock waits on sockets alone: a thread of its own reads it,
// and the wait looks at what the thread brought between short waits on the socket.
constexpr int InputLookMs = 20;

// A detached thread blocks in ReadFile and queues each block it gets; hasSomething and read only
// look at that queue under mutex_, so they do not wait for input to arrive. The end of input is a
// flag beside the queue, set once by the thread as it leaves.
class InputReader
{
public:
    // The first call creates the reader and starts its thread, so standard input is left alone
    // until someone watches or reads it. The object is never deleted, which keeps the thread's
    // pointer to it valid.
    static InputReader &instance()
    {
        static InputReader *reader = new InputReader;  // its thread may still be in a read at the end
        return *reader;
    }

    bool hasSomething()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return !chunks_.empty() || ended_;
    }

    // Takes bytes from the oldest chunk only and leaves the rest for the next call: a chunk of 10
    // bytes read with size 4 gives 4, 4 and 2, and is then dropped.
    long read(char *buffer, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is looked at before ended_, so bytes that arrived ahead of the end are still
        // handed out before 0 is returned.
        if (chunks_.empty())
            return ended_ ? 0 : -1;
        std::string &first = chunks_.front();
        const std::size_t taken = std::min(size, first.size());
        std::memcpy(buffer, first.data(), taken);
        first.erase(0, taken);
        if (first.empty())
            chunks_.pop_front();
        return long(taken);
    }

private:
    InputReader()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            // The read runs before the lock is taken. Holding mutex_ across it would stall
            // hasSomething, and with it the socket wait, until someone typed.
            const bool read =
                input && input != INVALID_HANDLE_VALUE && ::ReadFile(input, buffer, sizeof buffer, &got, nullptr);
            std::lock_guard<std::mutex> lock(mutex_);
            // A missing handle, a failed read and a read of zero bytes all count as the end of
            // input.
            if (!read || got == 0) {
                ended_ = true;
                return;
            }
            chunks_.emplace_back(buffer, got);
        }
    }

    std::mutex mutex_;
    std::deque<std::string> chunks_;
    bool ended_ = false;
};

SOCKET socketOf(Socket socket)
{
    return SOCKET(socket);
}

}  // namespace

bool startNetworking(std::string &error)
{
    WSADATA data{};
    // WSAStartup returns its error itself; WSAGetLastError cannot be relied on before it has
    // succeeded.
    if (const int failed = ::WSAStartup(MAKEWORD(2, 2), &data); failed != 0) {
        error = "cannot start the system's sockets: " + socketErrorText(failed);
        return false;
    }
    return true;
}

int lastSocketError()
{
    return ::WSAGetLastError();
}

std::string socketErrorText(int error)
{
    char *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree once the text is copied.
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, DWORD(error), 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer ? std::string(buffer, length) : std::string();
    ::LocalFree(buffer);
    // System messages usually end in a full stop and CR LF, which would break up the one-line
    // messages this text is put into.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

// getaddrinfo's errors are Winsock's.
std::string resolverErrorText(int error)
{
    return socketErrorText(error);
}

bool connectPending(int error)
{
    // Winsock reports a connect that goes on in the background as WSAEWOULDBLOCK, where Unix has
    // EINPROGRESS.
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

int timedOutError()
{
    return WSAETIMEDOUT;
}

Socket openSocket(int family, int type, int protocol)
{
    const SOCKET socket = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return NoSocket;
    // The socket is created blocking; FIONBIO with a nonzero value switches it over.
    u_long on = 1;
    ::ioctlsocket(socket, FIONBIO, &on);
    return Socket(socket);
}

void closeSocket(Socket socket)
{
    if (socket != NoSocket)
        ::closesocket(socketOf(socket));
}

// select, which also tells of a connect that failed (in the exceptions).
Readiness waitReady(Socket socket, bool wantWrite, bool watchInput, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout has no deadline; the value made here is then not used, as both later uses
    // test timeoutMs first.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    Readiness ready;
    for (;;) {
        ready.input = watchInput && InputReader::instance().hasSomething();
        int waitMs = timeoutMs < 0
            ? -1
            : int(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        // With input at hand, select is still called, but with no wait, so the result tells the
        // socket's state too. Otherwise watching input cuts the wait into slices: a timeout of 50
        // ms becomes about 20, 20 and 10, with a look at the reader before each.
        if (ready.input)
            waitMs = 0;
        else if (watchInput && (waitMs < 0 || waitMs > InputLookMs))
            waitMs = InputLookMs;
        // select overwrites the sets with its findings, so each round must fill them anew.
        fd_set reading;
        fd_set writing;
        fd_set failing;
        FD_ZERO(&reading);
        FD_ZERO(&writing);
        FD_ZERO(&failing);
        FD_SET(socketOf(socket), &reading);
        FD_SET(socketOf(socket), &failing);
        if (wantWrite)
            FD_SET(socketOf(socket), &writing);
        // timeval wants seconds and microseconds: 1500 ms becomes 1 and 500000.
        timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
        // Winsock ignores the first argument. A null timeout waits without limit, which happens
        // only when no timeout was given and input is not watched.
        const int count = ::select(0, &reading, &writing, &failing, waitMs < 0 ? nullptr : &wait);
        if (count < 0) {
            ready.failed = true;
            return ready;
        }
        ready.readable = FD_ISSET(socketOf(socket), &reading) || FD_ISSET(socketOf(socket), &failing);
        ready.writable = FD_ISSET(socketOf(socket), &writing);
        if (count > 0 || ready.input || (timeoutMs >= 0 && Clock::now() >= deadline))
            return ready;
    }
}

long receiveSome(Socket socket, char *buffer, std::size_t size, int &error)
{
    // Winsock takes an int length, so a larger size is capped at 1 << 30 before the cast. The
    // caller learns from the result how much was really moved.
    const int n = ::recv(socketOf(socket), buffer, int(std::min<std::size_t>(size, 1 << 30)), 0);
    if (n >= 0)
        return long(n);
    error = ::WSAGetLastError();
    return -1;
}

long sendSome(Socket socket, const char *data, std::size_t size, int &error)
{
    const int n = ::send(socketOf(socket), data, int(std::min<std::size_t>(size, 1 << 30)), 0);
    if (n >= 0)
        return long(n);
    error = ::WSAGetLastError();
    return -1;
}

bool wouldBlock(int error)
{
    return error == WSAEWOULDBLOCK;
}

long readInput(char *buffer, std::size_t size)
{
    return InputReader::instance().read(buffer, size);
}

bool inputIsTerminal()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    // Files and pipes have other types, so redirected input is not taken for a terminal.
    return input && input != INVALID_HANDLE_VALUE && ::GetFileType(input) == FILE_TYPE_CHAR;
}

}  // namespace quellmark::probe
