// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built quellmark-server as a child process for tests: started without the window
// (--headless) or with it on Qt's offscreen platform, its standard error collected, its port
// read from the log line it writes once it listens. Killed if it still runs when the test ends.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include "FrameClient.h"

class ServerProcess
{
public:
    enum Mode { Headless, Window };
    static constexpr int WaitMs = 10000;

    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WaitMs);
        }
    }

    // The environment of each mode. Headless: no display at all, so that nothing could be shown
    // by accident. Window: the offscreen platform, and no error box (nobody could close it).
    static QProcessEnvironment environment(Mode mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUELLMARK_HEADLESS"})
            env.remove(QString::fromLatin1(variable));
        if (mode == Window) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("QUELLMARK_HEADLESS", "1");
        }
        return env;
    }

    // Starts the program; Headless adds --headless to arguments.
    void start(Mode mode, QStringList arguments, const QString &workDir = QString())
    {
        start(environment(mode), mode == Headless ? QStringList{"--headless"} + arguments : arguments, workDir);
    }

    void start(const QProcessEnvironment &env, QStringList arguments, const QString &workDir = QString())
    {
#ifdef Q_OS_WIN
        // The default control pipe is one for the whole machine: a server of a test that does
        // not ask for it takes a pipe of its own, so that tests running at once do not meet there.
        static int pipes = 0;
        if (ownControlPipe && !arguments.contains(QStringLiteral("--control")))
            arguments =
                QStringList{
                    QStringLiteral("--control"),
                    QStringLiteral("quellmark-test-%1-server-%2").arg(QCoreApplication::applicationPid()).arg(++pipes)}
                + arguments;
#endif
        process.setProcessEnvironment(env);
        process.setReadChannel(QProcess::StandardError);
        if (!workDir.isEmpty())
            process.setWorkingDirectory(workDir);
        process.start(QUELLMARK_SERVER, arguments);
    }

    // Waits until the log says where the server listens; 0 if it did not in time.
    quint16 waitListening()
    {
        static const QRegularExpression listening(QStringLiteral("listening for players on port (\\d+)\\n"));
        QRegularExpressionMatch match;
        waitLog([&] { return (match = listening.match(QString::fromUtf8(errors))).hasMatch(); });
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    // Waits until the log holds text.
    bool waitLogged(const QByteArray &text)
    {
        return waitLog([&] { return errors.contains(text); });
    }

    bool waitEnded()
    {
        const bool ended = process.waitForFinished(WaitMs);
        errors += process.readAllStandardError();
        return ended;
    }

    qint64 pid() const
    {
        return process.processId();
    }

    QProcess process;
    QByteArray errors;  // standard error so far
    bool ownControlPipe = true;  // Windows: false leaves the server the default pipe

private:
    template <typename Done> bool waitLog(Done done)
    {
        QDeadlineTimer deadline(WaitMs);
        for (;;) {
            errors += process.readAllStandardError();
            if (done())
                return true;
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
    }
};

// The frames a new player is greeted with: everything before the echo of a chat marker it sends
// once connected.
inline QList<QByteArray> greetingFrom(quint16 port)
{
    FrameClient player(port);
    if (!player.waitConnected())
        return {};
    player.send(FrameClient::frame('m', "greeting-end"));
    QList<QByteArray> frames;
    for (QByteArray frame = player.next(); !frame.isEmpty(); frame = player.next()) {
        if (frame == FrameClient::frame('m', "(unnamed):greeting-end"))
            return frames;
        frames << frame;
    }
    return {};
}

// Waits until the server has closed the player's connection.
inline bool waitClosed(FrameClient &player)
{
    return QTest::qWaitFor([&] { return player.socket.state() == QAbstractSocket::UnconnectedState; },
                           FrameClient::WaitMs);
}
