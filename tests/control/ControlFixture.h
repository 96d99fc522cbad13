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
#else
#include <unistd.h>
#endif

// How a line of the log that names a control client begins.
#ifdef Q_OS_WIN
constexpr const char *CallerWords = "control socket (user ";
#else
constexpr const char *CallerWords = "control socket (uid ";
#endif

// How the log names this test's user as a control client, up to the pid: "control socket (uid
// 1000, pid "; on Windows "control socket (user PC\alice, pid ", whatever the domain's name.
inline bool namesThisUser(const QString &line)
{
#ifdef Q_OS_WIN
    wchar_t name[256];
    DWORD length = 256;
    ::GetUserNameW(name, &length);
    const QString user = QString::fromWCharArray(name);
    return line.contains(QLatin1String("control socket (user "))
        && line.contains(QLatin1Char('\\') + user + QLatin1String(", pid "), Qt::CaseInsensitive);
#else
    return line.contains(QStringLiteral("control socket (uid %1, pid ").arg(::getuid()));
#endif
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
    bool start(quellmark::ControlPlace place = {})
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
        if (place.path.isEmpty())
            place.path = directory.filePath(QStringLiteral("control"));
        options.controlPath = place.path;
        options.controlGroup = place.group;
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
        result.err = process.readAllStandardError();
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
