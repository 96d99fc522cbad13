// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <windows.h>

#include "ControlListener.h"
#include "PipeSecurity.h"

class QWinEventNotifier;

namespace quellmark {

// Windows: the control pipe, a named pipe (\\.\pipe\quellmark-server-control by default) with
// one instance waiting for the next client at any time. Its first instance is made with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so that a second server on the same name fails rather than
// sharing it, and every instance refuses clients from other machines and carries the access
// list of PipeSecurity.
class PipeControlListener : public ControlListener
{
    Q_OBJECT
public:
    // The pipe's buffer each way, as a socket's would be.
    static constexpr DWORD BufferBytes = 64 * 1024;

    PipeControlListener();
    ~PipeControlListener() override;

    // --control NAME, or the full \\.\pipe\NAME (control::pipePath).
    static QString pipePath(const QString &name);

    ControlPlace placeFor(const ServerOptions &options, bool headless) const override;
    bool open(const ControlPlace &place) override;
    QString configurationProblem(const ControlPlace &place) const override;
    bool failedByConfiguration() const override { return configurationFailed_; }
    void close() override;
    bool isOpen() const override { return waiting_ != INVALID_HANDLE_VALUE; }
    QString path() const override { return path_; }
    QString error() const override { return error_; }
    QString access() const override;
    Client accept() override;
    std::string whoMayOperate() const override;
    QString refusalReason() const override;

private:
    bool fail(const QString &message);
    HANDLE createInstance(bool first);
    bool waitForClient();
    void connected();

    PipeSecurity security_;
    QString path_;
    std::wstring widePath_;
    HANDLE waiting_ = INVALID_HANDLE_VALUE;  // the instance a client connects to next
    OVERLAPPED connecting_{};
    std::unique_ptr<QWinEventNotifier> notifier_;
    bool clientWaiting_ = false;  // waiting_ has a client
    QString error_;
    bool configurationFailed_ = false;
};

}  // namespace quellmark
