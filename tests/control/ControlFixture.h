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
#include "Server.h"
#include "ServerOptions.h"

#include <pwd.h>
#include <unistd.h>

// The name of this test's user in the system's user database; empty when it has none.
inline QString testUserName()
{
    const passwd *user = ::getpwuid(::getuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// Who the log says did what quellmark-ctl, run by this test's user, asked for.
inline QString ctlSource()
{
    const QString name = testUserName();
    return name.isEmpty() ? QStringLiteral("quellmark-ctl (uid %1)").arg(::getuid())
                          : QStringLiteral("quellmark-ctl (user %1)").arg(name);
}

// This test's user as the control socket's log names it: "user alice (uid 1000)".
inline QString logUser()
{
    const QString name = testUserName();
    return name.isEmpty() ? QStringLiteral("uid %1").arg(::getuid())
                          : QStringLiteral("user %1 (uid %2)").arg(name).arg(::getuid());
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

    // Starts the server; a place with an empty path puts the socket in the temporary directory.
    bool start(quellmark::ControlPlace place = {}, const std::string &listenAddress = std::string())
    {
        if (!directory.isValid())
            return false;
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

    void stop() { server.reset(); }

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
        result.out = process.readAllStandardOutput();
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

    bool logged(const QString &text) const { return logLines().join(QLatin1Char('\n')).contains(text); }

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
