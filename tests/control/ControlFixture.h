// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real server in the test's process (port 0) with its control socket in a temporary
// directory, players as FrameClients, and the built quellmark-ctl or a raw connection as the
// control client. Every wait runs the event loop, so that the server in this process answers.
#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ControlPlace.h"
#include "ControlServer.h"
#include "EventLog.h"
#include "FrameClient.h"
#include "PlatformCalls.h"
#include "Server.h"
#include "ServerOptions.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>

#include <windows.h>

#include <vector>
#else
#include <pwd.h>
#include <unistd.h>
#endif

// How a line of the log that names a control client begins.
constexpr const char *CallerWords = "control socket (user ";

// This test's user as the server names a control client. In the audit lines: "user alice (uid
// 1000)" ("uid 1000" where the system has no name for it), on Windows "user PC\alice" (the
// account's domain and name). As who did an action (withUid false): "user alice" ("uid 1000"),
// on Windows the same as in the audit lines.
inline QString thisUser(bool withUid = true)
{
#ifdef Q_OS_WIN
    Q_UNUSED(withUid);
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> information(size);
    ::GetTokenInformation(token, TokenUser, information.data(), size, &size);
    ::CloseHandle(token);
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    ::LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER *>(information.data())->User.Sid, name, &nameLength,
                        domain, &domainLength, &use);
    const QString account = QString::fromWCharArray(name, int(nameLength));
    return QStringLiteral("user ")
        + (domainLength > 0 ? QString::fromWCharArray(domain, int(domainLength)) + QLatin1Char('\\') + account
                            : account);
#else
    const passwd *user = ::getpwuid(::getuid());
    if (!user)
        return QStringLiteral("uid %1").arg(::getuid());
    const QString name = QStringLiteral("user ") + QString::fromLocal8Bit(user->pw_name);
    return withUid ? name + QStringLiteral(" (uid %1)").arg(::getuid()) : name;
#endif
}

// Whether the line is an audit line of this test's user's: "control socket (user alice (uid
// 1000), pid 4242): ...", on Windows "control socket (user PC\alice, pid 4242): ...".
inline bool namesThisUser(const QString &line)
{
    return line.contains(QStringLiteral("control socket (") + thisUser() + QStringLiteral(", pid "),
                         Qt::CaseInsensitive);
}

// Who the log says did what quellmark-ctl, run by this test's user, asked for.
inline QString ctlSource()
{
    return QStringLiteral("quellmark-ctl (%1)").arg(thisUser(false));
}

struct CtlResult
{
    int exitCode = -1;  // -1: it did not end in time
    QByteArray out;
    QByteArray err;
};

class ControlFixture
{
public:
    static constexpr int WaitMs = 10000;

    // Starts the server; a place with an empty path puts the socket in the temporary directory
    // (on Windows: a pipe of this test's own).
    bool start(quellmark::ControlPlace place = {}, const std::string &listenAddress = std::string())
    {
        if (!directory.isValid())
            return false;
#ifdef Q_OS_WIN
        static int pipes = 0;
        if (place.path.isEmpty())
            place.path =
                QStringLiteral(R"(\\.\pipe\quellmark-test-%1-%2)").arg(QCoreApplication::applicationPid()).arg(++pipes);
#endif
        quellmark::ServerOptions options = quellmark::ServerOptions::defaults();
        options.port = 0;
        options.dumpDirectory = directory.path();
        options.listenAddress = listenAddress;
        if (place.path.isEmpty())
            place.path = directory.filePath(QStringLiteral("control"));
        options.controlPath = place.path;
        options.controlGroup = place.group;
        options.stateDirectory = stateDirectory;
        server = std::make_unique<quellmark::Server>(options, quellmark::Server::Face::Headless);
        socketPath = place.path;
        return server->start();
    }

    void stop()
    {
        server.reset();
    }

    // A player that has had its greeting, named when name is given.
    std::unique_ptr<FrameClient> player(const QByteArray &name = QByteArray())
    {
        auto client = std::make_unique<FrameClient>(server->serverPort());
        client->skipGreeting();
        if (!name.isEmpty()) {
            client->send(FrameClient::frame('n', name));
            client->nextStartingWith(FrameClient::frameStart('u'));
        }
        return client;
    }

    // Runs the built quellmark-ctl with --socket and arguments, standard input given, and waits
    // for it while the server in this process serves it.
    CtlResult ctl(const QStringList &arguments, const QByteArray &input = QByteArray(),
                  const QStringList &before = QStringList())
    {
        QProcess process;
        QStringList all = before;
        all << QStringLiteral(QUELLMARK_CTL) << QStringLiteral("--socket") << socketPath;
        all += arguments;
        process.start(all.takeFirst(), all);
        if (!process.waitForStarted(WaitMs))
            return {};
        process.write(input);
        process.closeWriteChannel();
        CtlResult result;
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, WaitMs)) {
            process.kill();
            process.waitForFinished(WaitMs);
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = platform::unixLines(process.readAllStandardOutput());
        result.err = platform::unixLines(process.readAllStandardError());
        return result;
    }

    // A raw control connection, for what quellmark-ctl never sends.
    std::unique_ptr<QLocalSocket> connection()
    {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketPath);
        return socket;
    }

    // Reads from a raw connection until a status line (a line starting OK or ERROR) has come;
    // the reply so far.
    static QByteArray reply(QLocalSocket &socket, QByteArray &buffer)
    {
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                buffer += socket.readAll();
                return statusLineEnd(buffer) >= 0 || socket.state() == QLocalSocket::UnconnectedState;
            },
            WaitMs);
        const qsizetype end = statusLineEnd(buffer);
        const QByteArray whole = end >= 0 ? buffer.left(end) : buffer;
        buffer.remove(0, whole.size());
        return whole;
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const quellmark::LogEntry &entry : server->eventLog().entries())
            lines << quellmark::logLine(entry);
        return lines;
    }

    bool logged(const QString &text) const
    {
        return logLines().join(QLatin1Char('\n')).contains(text);
    }

    QTemporaryDir directory;
    QString stateDirectory;  // --state-dir; empty: none
    QString socketPath;
    std::unique_ptr<quellmark::Server> server;

private:
    // Where the first status line ends (after its line feed), or -1.
    static qsizetype statusLineEnd(const QByteArray &buffer)
    {
        qsizetype start = 0;
        for (qsizetype newline = buffer.indexOf('\n'); newline >= 0; newline = buffer.indexOf('\n', start)) {
            const QByteArray line = buffer.mid(start, newline - start);
            if (line == "OK" || line.startsWith("OK ") || line == "ERROR" || line.startsWith("ERROR "))
                return newline + 1;
            start = newline + 1;
        }
        return -1;
    }
};
