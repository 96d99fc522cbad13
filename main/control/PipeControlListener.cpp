// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipeControlListener.h"

#include <QMetaObject>
#include <QWinEventNotifier>

#include "ControlProtocol.h"
#include "PipeControlChannel.h"

namespace quellmark {

namespace {

// The longest name a pipe may have, its prefix included.
constexpr int MaxPipePath = 256;

}  // namespace

std::unique_ptr<ControlListener> ControlListener::create()
{
    return std::make_unique<PipeControlListener>();
}

PipeControlListener::PipeControlListener()
{
    connecting_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    notifier_ = std::make_unique<QWinEventNotifier>(connecting_.hEvent);
    notifier_->setEnabled(false);
    connect(notifier_.get(), &QWinEventNotifier::activated, this, &PipeControlListener::connected);
}

PipeControlListener::~PipeControlListener()
{
    close();
    notifier_.reset();
    ::CloseHandle(connecting_.hEvent);
}

QString PipeControlListener::pipePath(const QString &name)
{
    return QString::fromStdString(control::pipePath(name.toStdString()));
}

ControlPlace PipeControlListener::placeFor(const ServerOptions &options, bool headless) const
{
    ControlPlace place;
    if (options.controlPath) {
        place.path = options.controlPath->isEmpty() ? QString() : pipePath(*options.controlPath);
        place.required = !place.path.isEmpty();
        place.group = options.controlGroup;  // refused: a pipe has an access list, not a group
        return place;
    }
    if (headless)
        place.path = QString::fromStdString(control::pipePath(control::DefaultPipeName));
    return place;
}

QString PipeControlListener::configurationProblem(const ControlPlace &place) const
{
    if (place.path.isEmpty())
        return QString();
    if (!place.group.isEmpty())
        return QStringLiteral("--control-group has no meaning on Windows: the pipe admits the server's user "
                              "and the Administrators");
    // The system's rule for a pipe's name: at most 256 characters in all, and no backslash after
    // the prefix.
    const QString path = pipePath(place.path);
    const QString name = path.mid(qsizetype(control::PipePrefix.size()));
    if (name.isEmpty() || name.contains(QLatin1Char('\\')))
        return QStringLiteral("a pipe's name is \\\\.\\pipe\\ and a name without backslashes");
    if (path.size() > MaxPipePath)
        return QStringLiteral("the name is longer than the %1 characters a pipe's name may have").arg(MaxPipePath);
    return QString();
}

bool PipeControlListener::fail(const QString &message)
{
    error_ = QStringLiteral("control socket '%1': %2").arg(path_, message);
    close();
    return false;
}

HANDLE PipeControlListener::createInstance(bool first)
{
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return ::CreateNamedPipeW(widePath_.c_str(), openMode,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, BufferBytes, BufferBytes, 0, security_.attributes());
}

bool PipeControlListener::open(const ControlPlace &place)
{
    close();
    error_.clear();
    path_ = pipePath(place.path);
    widePath_ = path_.toStdWString();
    configurationFailed_ = false;
    if (const QString problem = configurationProblem(place); !problem.isEmpty()) {
        configurationFailed_ = true;
        return fail(problem);
    }
    if (!security_.isValid())
        return fail(security_.error());
    // FILE_FLAG_FIRST_PIPE_INSTANCE keeps the name from a second server; this looks first as
    // well, for systems that ignore that flag (Wine does): the name is taken when the system can
    // wait for an instance of it, free or busy.
    if (::WaitNamedPipeW(widePath_.c_str(), 1) || ::GetLastError() == ERROR_SEM_TIMEOUT)
        return fail(QStringLiteral("another server is listening on it"));
    waiting_ = createInstance(true);
    if (waiting_ == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The first instance exists already: somebody else has the name.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY)
            return fail(QStringLiteral("another server is listening on it"));
        return fail(QStringLiteral("cannot create the pipe: ") + systemError(error));
    }
    if (!waitForClient())
        return fail(QStringLiteral("cannot wait for clients: ") + systemError(::GetLastError()));
    return true;
}

bool PipeControlListener::waitForClient()
{
    clientWaiting_ = false;
    ::ResetEvent(connecting_.hEvent);
    if (::ConnectNamedPipe(waiting_, &connecting_))
        return false;  // an overlapped connect never succeeds at once
    switch (::GetLastError()) {
    case ERROR_IO_PENDING:
        notifier_->setEnabled(true);
        return true;
    case ERROR_PIPE_CONNECTED:  // a client came between the creation and the connect
        clientWaiting_ = true;
        QMetaObject::invokeMethod(this, &ControlListener::pending, Qt::QueuedConnection);
        return true;
    default:
        return false;
    }
}

void PipeControlListener::connected()
{
    notifier_->setEnabled(false);
    DWORD unused = 0;
    if (::GetOverlappedResult(waiting_, &connecting_, &unused, FALSE)) {
        clientWaiting_ = true;
        emit pending();
        return;
    }
    // The client went before it was taken: the instance waits for the next one.
    ::DisconnectNamedPipe(waiting_);
    waitForClient();
}

void PipeControlListener::close()
{
    if (waiting_ == INVALID_HANDLE_VALUE)
        return;
    notifier_->setEnabled(false);
    if (!clientWaiting_) {
        DWORD unused = 0;
        ::CancelIoEx(waiting_, &connecting_);
        ::GetOverlappedResult(waiting_, &connecting_, &unused, TRUE);
    }
    ::CloseHandle(waiting_);
    waiting_ = INVALID_HANDLE_VALUE;
    clientWaiting_ = false;
}

QString PipeControlListener::access() const
{
    return QStringLiteral("for %1").arg(security_.admitted());
}

ControlListener::Client PipeControlListener::accept()
{
    Client client;
    if (!clientWaiting_)
        return client;
    // The next instance first, so that no client finds the name without one.
    const HANDLE next = createInstance(false);
    const HANDLE taken = waiting_;
    client.peer = security_.identify(taken);
    client.channel = std::make_unique<PipeControlChannel>(taken);
    waiting_ = next;
    clientWaiting_ = false;
    if (waiting_ == INVALID_HANDLE_VALUE || !waitForClient()) {
        // Out of resources: the pipe is gone until the server starts again. Said once.
        error_ = QStringLiteral("control socket '%1': cannot wait for more clients: %2")
                     .arg(path_, systemError(::GetLastError()));
        if (waiting_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(waiting_);
        waiting_ = INVALID_HANDLE_VALUE;
    }
    return client;
}

std::string PipeControlListener::whoMayOperate() const
{
    return "the server's user and the Administrators";
}

QString PipeControlListener::refusalReason() const
{
    return QStringLiteral("not the server's user, nor an Administrator");
}

}  // namespace quellmark
