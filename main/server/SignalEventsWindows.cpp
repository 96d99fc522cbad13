// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalEvents.h"

#include <QMetaObject>

#include <windows.h>

#include <cstdlib>
#include <mutex>

namespace quellmark {

namespace {

// How long the console's handler holds the system's closing of the console (or the session's
// end) back, so that the event loop ends the run in order: the system waits about 5 s itself.
constexpr DWORD HoldEndMs = 10000;

const wchar_t *const SessionWindowClass = L"QuellmarkServerSession";

// The active instance, for the handlers; guarded, since the console's handler runs in a thread
// of the system's.
std::mutex instanceMutex;
SignalEvents *instance = nullptr;

// Hands cause to the instance's thread; false when there is none.
bool post(int cause)
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance)
        return false;
    SignalEvents *events = instance;
    QMetaObject::invokeMethod(
        events, [events, cause] { emit events->terminateRequested(cause); }, Qt::QueuedConnection);
    return true;
}

BOOL WINAPI onConsoleControl(DWORD type)
{
    if (!post(int(type)))
        return FALSE;  // the handling that was there before
    // Ctrl+C and Ctrl+Break leave the process alone once handled. For the others the system ends
    // the process as soon as this returns: it waits here while the loop ends the run, and the
    // process ends on its own meanwhile.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::Sleep(HoldEndMs);
    return TRUE;
}

// The hidden top-level window that hears of the session's end: a process with windows (Qt's
// event loop has one) gets no CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT from the console.
LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    if (message == WM_ENDSESSION) {
        if (wParam) {
            SignalEvents *events = nullptr;
            {
                std::lock_guard<std::mutex> lock(instanceMutex);
                events = instance;
            }
            // This runs in the loop's thread, and the system ends the process once it returns: the
            // run is ended here, and the process with 0, as the loop's end would.
            if (events) {
                emit events->terminateRequested(
                    int((lParam & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT));
                emit events->sessionEnding();
                std::_Exit(0);
            }
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND createSessionWindow()
{
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = sessionWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = SessionWindowClass;
    ::RegisterClassW(&windowClass);  // fails harmlessly when a former instance registered it
    // A top-level window, never shown: message-only windows are not told of the session's end.
    return ::CreateWindowExW(0, SessionWindowClass, L"Quellmark Server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                             module, nullptr);
}

QString lastError(const char *call)
{
    return QStringLiteral("%1 failed (%2)").arg(QLatin1String(call)).arg(::GetLastError());
}

}  // namespace

struct SignalEvents::Private
{
    bool handlerInstalled = false;
    HWND sessionWindow = nullptr;
    QString error;
};

SignalEvents::SignalEvents(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        if (instance) {
            d->error = QStringLiteral("another SignalEvents is active");
            return;
        }
        instance = this;
    }
    d->handlerInstalled = ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
    if (!d->handlerInstalled)
        d->error = lastError("SetConsoleCtrlHandler");
    // Without a desktop (a service's session) there is no window, and no session's end to hear.
    d->sessionWindow = createSessionWindow();
}

SignalEvents::~SignalEvents()
{
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        if (instance != this)
            return;
        instance = nullptr;
    }
    if (d->handlerInstalled)
        ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (d->sessionWindow)
        ::DestroyWindow(d->sessionWindow);
}

bool SignalEvents::isActive() const
{
    return d->error.isEmpty();
}

QString SignalEvents::errorString() const
{
    return d->error;
}

QString SignalEvents::causeName(int cause)
{
    switch (cause) {
    case CTRL_C_EVENT:
        return QStringLiteral("Ctrl+C");
    case CTRL_BREAK_EVENT:
        return QStringLiteral("Ctrl+Break");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("closing the console");
    case CTRL_LOGOFF_EVENT:
        return QStringLiteral("logoff");
    case CTRL_SHUTDOWN_EVENT:
        return QStringLiteral("shutdown");
    }
    return QStringLiteral("console event %1").arg(cause);
}

}  // namespace quellmark
