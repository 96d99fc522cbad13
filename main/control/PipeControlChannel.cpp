// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipeControlChannel.h"

#include <QMetaObject>
#include <QWinEventNotifier>

#include <algorithm>

namespace quellmark {

namespace {

constexpr DWORD RefuseWaitMs = 100;

// The client closed its end, or the pipe was taken from it.
bool isEnd(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

}  // namespace

PipeControlChannel::PipeControlChannel(HANDLE pipe)
    : pipe_(pipe)
    , readBuffer_(ReadChunk, '\0')
{
    for (Operation *operation : {&reading_, &writing_}) {
        operation->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        operation->notifier = std::make_unique<QWinEventNotifier>(operation->overlapped.hEvent);
        operation->notifier->setEnabled(false);
    }
    connect(reading_.notifier.get(), &QWinEventNotifier::activated, this, &PipeControlChannel::readDone);
    connect(writing_.notifier.get(), &QWinEventNotifier::activated, this, &PipeControlChannel::writeDone);
}

PipeControlChannel::~PipeControlChannel()
{
    closePipe();
    for (Operation *operation : {&reading_, &writing_}) {
        operation->notifier.reset();
        ::CloseHandle(operation->overlapped.hEvent);
    }
}

// The buffers may go only once the system is done with them.
void PipeControlChannel::cancel(Operation &operation)
{
    if (!operation.pending)
        return;
    DWORD moved = 0;
    ::CancelIoEx(pipe_, &operation.overlapped);
    ::GetOverlappedResult(pipe_, &operation.overlapped, &moved, TRUE);
    operation.pending = false;
    operation.notifier->setEnabled(false);
}

void PipeControlChannel::closePipe()
{
    if (pipe_ == INVALID_HANDLE_VALUE)
        return;
    cancel(reading_);
    cancel(writing_);
    // Closing, not disconnecting: what the client has not read yet stays for it to read.
    ::CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
}

void PipeControlChannel::startRead()
{
    if (reading_.pending || ended_ || failed_ || pipe_ == INVALID_HANDLE_VALUE || !received_.empty())
        return;
    ::ResetEvent(reading_.overlapped.hEvent);
    if (!::ReadFile(pipe_, readBuffer_.data(), DWORD(readBuffer_.size()), nullptr, &reading_.overlapped)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            (isEnd(error) ? ended_ : failed_) = true;
            // The end is read like data: the server hears of it on the loop.
            QMetaObject::invokeMethod(this, &ControlChannel::readable, Qt::QueuedConnection);
            return;
        }
    }
    // Done at once or later: the event says so either way.
    reading_.pending = true;
    reading_.notifier->setEnabled(true);
}

void PipeControlChannel::readDone()
{
    reading_.notifier->setEnabled(false);
    if (!reading_.pending)
        return;
    reading_.pending = false;
    DWORD got = 0;
    if (::GetOverlappedResult(pipe_, &reading_.overlapped, &got, FALSE)) {
        received_.append(readBuffer_.data(), got);
    } else {
        const DWORD error = ::GetLastError();
        if (error == ERROR_MORE_DATA)  // a message longer than the buffer: the rest comes next
            received_.append(readBuffer_.data(), got);
        else
            (isEnd(error) ? ended_ : failed_) = true;
    }
    if (watchingReads_)
        emit readable();
}

ControlChannel::ReadResult PipeControlChannel::read(std::string &input, std::size_t atMost)
{
    if (!received_.empty()) {
        const std::size_t taken = std::min(atMost, received_.size());
        input.append(received_, 0, taken);
        received_.erase(0, taken);
        if (received_.empty() && watchingReads_)
            startRead();
        return ReadResult::Data;
    }
    if (failed_)
        return ReadResult::Failed;
    if (ended_)
        return ReadResult::Ended;
    if (watchingReads_)
        startRead();
    return ReadResult::Nothing;
}

long PipeControlChannel::write(const char *data, std::size_t size)
{
    if (failed_ || pipe_ == INVALID_HANDLE_VALUE)
        return -1;
    if (writing_.pending) {
        // Taken to follow the pending write, as a socket's buffer takes what fits.
        const std::size_t taken = std::min(size, WriteChunk - std::min(WriteChunk, queued_.size()));
        queued_.append(data, taken);
        return long(taken);
    }
    const std::size_t taken = std::min(size, WriteChunk);
    writeBuffer_.assign(data, taken);
    return startWrite() ? long(taken) : -1;
}

// Hands the system writeBuffer_.
bool PipeControlChannel::startWrite()
{
    ::ResetEvent(writing_.overlapped.hEvent);
    if (!::WriteFile(pipe_, writeBuffer_.data(), DWORD(writeBuffer_.size()), nullptr, &writing_.overlapped)
        && ::GetLastError() != ERROR_IO_PENDING) {
        failed_ = true;
        return false;
    }
    writing_.pending = true;
    writing_.notifier->setEnabled(true);
    return true;
}

void PipeControlChannel::writeDone()
{
    writing_.notifier->setEnabled(false);
    if (!writing_.pending)
        return;
    writing_.pending = false;
    DWORD written = 0;
    if (!::GetOverlappedResult(pipe_, &writing_.overlapped, &written, FALSE))
        failed_ = true;
    // What was taken meanwhile follows at once, without waiting for the server's next turn; the
    // room it leaves is room for more.
    if (!failed_ && !queued_.empty()) {
        writeBuffer_.swap(queued_);
        queued_.clear();
        startWrite();
    }
    if (watchingWrites_ || failed_)
        emit writable();
}

void PipeControlChannel::watchReading(bool on)
{
    watchingReads_ = on;
    if (!on)
        return;
    if (!received_.empty() || ended_ || failed_)
        QMetaObject::invokeMethod(this, &ControlChannel::readable, Qt::QueuedConnection);
    else
        startRead();
}

void PipeControlChannel::watchWriting(bool on)
{
    watchingWrites_ = on;
    // Room already: the server hears so on the loop, as a socket's notifier would tell it.
    if (on && !writing_.pending)
        QMetaObject::invokeMethod(this, &ControlChannel::writable, Qt::QueuedConnection);
}

void PipeControlChannel::refuse(const std::string &reply)
{
    // A fresh instance's buffer takes a line at once; closing leaves it for the client to read.
    // The wait is for the system to say so, bounded should it not.
    DWORD written = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = writing_.overlapped.hEvent;
    if (::WriteFile(pipe_, reply.data(), DWORD(reply.size()), &written, &overlapped)
        || ::GetLastError() == ERROR_IO_PENDING) {
        if (::WaitForSingleObject(overlapped.hEvent, RefuseWaitMs) != WAIT_OBJECT_0)
            ::CancelIoEx(pipe_, &overlapped);
        ::GetOverlappedResult(pipe_, &overlapped, &written, TRUE);
    }
    closePipe();
}

}  // namespace quellmark
