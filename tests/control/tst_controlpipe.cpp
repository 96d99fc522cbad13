// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the built quellmark-server with its control pipe, driven by the built quellmark-ctl:
// without the window and with it, at --control NAME and at the default pipe, two servers on one
// name, who the pipe's access list admits, and the end of a run.
#include <QtTest>

#include <QCoreApplication>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "PlatformCalls.h"
#include "ServerProcess.h"

namespace {

// One fixed name for the whole machine, so defaultPipe needs it free: with another server already
// holding this pipe, the first server there would run without a control socket and the test would
// fail.
constexpr const char *DefaultPipe = R"(\\.\pipe\quellmark-server-control)";

struct Ctl
{
    // Stays -1 when the client did not finish in time, so a comparison with 0 or any other real
    // exit code fails instead of passing on empty output.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs quellmark-ctl to its end and blocks meanwhile, which is fine as the server is a process of
// its own. Only the standard output goes through unixLines, because the tests compare it with
// plain "\n" line ends.
Ctl ctl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUELLMARK_CTL), arguments);
    Ctl result;
    if (!process.waitForFinished(ServerProcess::WaitMs)) {
        // The second wait lets the killed process really end before its QProcess is destroyed,
        // which would otherwise complain about a process still running.
        process.kill();
        process.waitForFinished(ServerProcess::WaitMs);
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = platform::unixLines(process.readAllStandardOutput());
    result.err = process.readAllStandardError();
    return result;
}

// A pipe of this test's own.
QString pipeNamed(const char *name)
{
    // The process id keeps two runs of this test on one machine apart: process 4242 and "follow"
    // give \\.\pipe\quellmark-test-4242-follow.
    return QStringLiteral(R"(\\.\pipe\quellmark-test-%1-%2)").arg(QCoreApplication::applicationPid()).arg(name);
}

// Whether a pipe of that name exists: the system can wait for an instance of it.
bool pipeExists(const QString &path)
{
    // With no instance of the pipe the wait fails at once with another error, whatever the
    // timeout. If all instances are busy it gives up after 1 ms with ERROR_SEM_TIMEOUT, which
    // still proves that the pipe is there.
    return ::WaitNamedPipeW(reinterpret_cast<const wchar_t *>(path.utf16()), 1)
        || ::GetLastError() == ERROR_SEM_TIMEOUT;
}

// The SIDs (as text) the pipe's access list allows, in its order.
QStringList allowedBy(const QString &path)
{
    // READ_CONTROL asks for no more than the right to read the security descriptor, not to
    // exchange data. A failure to open is returned as an entry of the list, so the comparison in
    // the test shows the error number.
    const HANDLE pipe = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), READ_CONTROL, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return {QStringLiteral("cannot open: %1").arg(::GetLastError())};
    // The list points into the descriptor's memory, so the descriptor alone is freed, and not
    // before the loop is done with the entries.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QStringList sids;
    // A null list, which in Windows admits everyone, leaves the result empty, and so does a failed
    // call; neither can equal the two SIDs expected.
    if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                          &descriptor)
            == ERROR_SUCCESS
        && acl) {
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            void *ace = nullptr;
            if (!::GetAce(acl, i, &ace))
                continue;
            const auto *header = static_cast<ACE_HEADER *>(ace);
            // Entries of another type, such as a denial, are named rather than dropped, so that an
            // unexpected one breaks the comparison too.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
                sids << QStringLiteral("ace type %1").arg(header->AceType);
                continue;
            }
            // SidStart is the first word of a SID stored inside the entry itself, so its address
            // serves as the SID. The text is allocated by the system and must go back through
            // LocalFree.
            wchar_t *text = nullptr;
            ::ConvertSidToStringSidW(PSID(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart), &text);
            sids << QString::fromWCharArray(text);
            ::LocalFree(text);
        }
    }
    ::LocalFree(descriptor);
    ::CloseHandle(pipe);
    return sids;
}

// The SID of the user running this test. A server started from here runs as the same user, which
// makes this the first entry expected in its pipe's access list.
QString ownUserSid()
{
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    // Receives the TOKEN_USER and, behind it, the SID it points to. A SID takes at most 68 bytes,
    // so 256 hold both; the text has to be made while the buffer still lives.
    char buffer[256];
    DWORD length = sizeof buffer;
    ::GetTokenInformation(token, TokenUser, buffer, length, &length);
    ::CloseHandle(token);
    wchar_t *text = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text);
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sid;
}

QStringList headless(const QStringList &arguments)
{
    // Port 0 has the system choose a free port, so several servers can run side by side;
    // waitListening returns the one chosen.
    return QStringList{"--headless", "--port", "0"} + arguments;
}

}  // namespace

class TestControlPipe : public QObject
{
    Q_OBJECT
private slots:
    void bothFaces_data();
    void bothFaces();
    void followerHearsTheEnd();
    void defaultPipe();
    void windowOpensNoneUnlessAsked();
    void secondServerOnOneName_data();
    void secondServerOnOneName();
    void admitsTheUserAndAdministratorsAlone();
};

void TestControlPipe::bothFaces_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("given");  // what --control says
    // Not made by pipeNamed, as that returns a full path and this row is about a name without the
    // prefix.
    QTest::newRow("without the window, a bare name") << int(ServerProcess::Headless) << QStringLiteral("faces-1");
    QTest::newRow("with the window, the full name") << int(ServerProcess::Window) << pipeNamed("faces-2");
}

void TestControlPipe::bothFaces()
{
    QFETCH(int, mode);
    QFETCH(QString, given);
    // The full path the server should report: "faces-1" becomes \\.\pipe\faces-1, while a name
    // that already has the prefix stays as it is.
    const QString path =
        given.startsWith(QLatin1String(R"(\\.\pipe\)")) ? given : QStringLiteral(R"(\\.\pipe\)") + given;
    ServerProcess server;
    server.start(ServerProcess::Mode(mode), {"--port", "0", "--control", given});
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    // Checked in two pieces, because the user's name between "(for " and " and BUILTIN" differs
    // from machine to machine.
    QVERIFY2(server.errors.contains("control socket listening at " + path.toUtf8() + " (for "),
             server.errors.constData());
    QVERIFY2(server.errors.contains(" and BUILTIN\\Administrators)"), server.errors.constData());

    FrameClient player(port);
    player.skipGreeting();
    player.send(FrameClient::frame('n', "Pat"));
    // Waiting for this frame makes sure the server has dealt with the name before quellmark-ctl
    // asks for the players; otherwise the list could still lack Pat.
    player.nextStartingWith(FrameClient::frameStart('u'));
    const Ctl players = ctl({"--socket", given, "players"});
    QCOMPARE(players.exitCode, 0);
    QVERIFY2(players.out.contains("Pat"), players.out + players.err);
    // The name as given was used for the request before, the full path is used here: the client
    // has to reach the same pipe by both.
    const Ctl host = ctl({"--socket", path, "host", "203.0.113.5:27015"});
    QCOMPARE(host.exitCode, 0);
    QCOMPARE(player.nextStartingWith(FrameClient::frameStart('c')), FrameClient::frame('c', "203.0.113.5:27015"));

    QVERIFY(platform::askToEnd(server.process));
    QVERIFY(server.waitEnded());
    QCOMPARE(server.process.exitCode(), 0);
    // Looked for only after the process has ended, since a pipe lives as long as a handle to it is
    // open.
    QVERIFY(!pipeExists(path));
}

void TestControlPipe::followerHearsTheEnd()
{
    const QString path = pipeNamed("follow");
    ServerProcess server;
    server.start(ServerProcess::Headless, {"--port", "0", "--control", path});
    QVERIFY(server.waitListening() != 0);
    QProcess follower;
    follower.start(QStringLiteral(QUELLMARK_CTL), {"--socket", path, "events", "--follow"});
    QVERIFY(follower.waitForStarted(ServerProcess::WaitMs));
    QByteArray out;
    // Each read returns just the new bytes, so they are added to what came before, and the joined
    // text is converted, not the single pieces. Seeing this line proves that the follower is
    // connected before the server is asked to end.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (out = platform::unixLines(out + follower.readAllStandardOutput()))
                .contains("listening for players");
        },
        ServerProcess::WaitMs));
    QVERIFY(platform::askToEnd(server.process));
    QVERIFY(server.waitEnded());
    // The follower is not stopped by the test: it has to end by itself, with exit code 0, once the
    // server is gone.
    QVERIFY(follower.waitForFinished(ServerProcess::WaitMs));
    QCOMPARE(follower.exitCode(), 0);
    // Picks up what arrived after the last look; the farewell has to be a line of its own and the
    // last one.
    out = platform::unixLines(out + follower.readAllStandardOutput());
    QVERIFY2(out.endsWith("\nthe server is ending\n"), out);
}

void TestControlPipe::defaultPipe()
{
    ServerProcess first;
    // Has to be set before start; the server then gets no pipe of the test's own and opens the
    // default one.
    first.ownControlPipe = false;
    first.start(ServerProcess::Headless, {"--port", "0"});
    QVERIFY(first.waitListening() != 0);
    QVERIFY2(first.errors.contains(QByteArray("control socket listening at ") + DefaultPipe), first.errors);

    // quellmark-ctl finds it without being told.
    const Ctl result = ctl({"status"});
    QCOMPARE(result.exitCode, 0);
    // No game host has been announced to this server, so it is still looking.
    QCOMPARE(result.out, QByteArray("looking\n"));

    // A second server runs on without one.
    ServerProcess second;
    second.ownControlPipe = false;
    second.start(ServerProcess::Headless, {"--port", "0"});
    QVERIFY(second.waitListening() != 0);
    QVERIFY2(second.errors.contains(QByteArray("control socket '") + DefaultPipe
                                    + "': another server is listening on it; running without a control socket"),
             second.errors);
    // The second ends before the first is asked again, so the answer also shows that its end did
    // not take the pipe away.
    QVERIFY(platform::askToEnd(second.process));
    QVERIFY(second.waitEnded());
    // The second took nothing of the first's.
    QCOMPARE(ctl({"status"}).exitCode, 0);
    QVERIFY(platform::askToEnd(first.process));
    QVERIFY(first.waitEnded());
    QVERIFY(!pipeExists(QString::fromLatin1(DefaultPipe)));
}

void TestControlPipe::windowOpensNoneUnlessAsked()
{
    ServerProcess server;
    server.ownControlPipe = false;
    server.start(ServerProcess::Window, {"--port", "0"});
    QVERIFY(server.waitListening() != 0);
    // Neither a success nor a failure may be mentioned. By the time the port is known the other
    // tests find their control socket line, so its absence here is not a matter of looking too
    // early.
    QVERIFY(!server.errors.contains("control socket"));
}

void TestControlPipe::secondServerOnOneName_data()
{
    QTest::addColumn<QString>("second");  // how the second server names the first's pipe
    QTest::newRow("the same name") << QStringLiteral("second");
    // Only the last part of the name changes its letters; the prefix and the process id are the
    // same in both rows.
    QTest::newRow("in other letters") << QStringLiteral("SECOND");
}

void TestControlPipe::secondServerOnOneName()
{
    QFETCH(QString, second);
    const QString path = pipeNamed("second");
    ServerProcess first;
    first.start(ServerProcess::Headless, headless({"--control", path}));
    QVERIFY(first.waitListening() != 0);
    // Asked for by --control, the pipe is part of the start: without it, no start. Pipe names
    // are told apart without regard to case.
    const QString secondPath = pipeNamed(qPrintable(second));
    ServerProcess other;
    other.start(ServerProcess::Headless, headless({"--control", secondPath}));
    QVERIFY(other.waitEnded());
    // It ends by itself, with no request from the test, unlike the second server in defaultPipe,
    // which goes on without a pipe.
    QCOMPARE(other.process.exitCode(), 1);
    // The message quotes the name as this server was given it, so the second row expects the
    // capitals.
    QVERIFY2(other.errors.contains("quellmark-server: control socket '" + secondPath.toUtf8()
                                   + "': another server is listening on it"),
             other.errors);
    // The start has to fail before the server opens for players.
    QVERIFY(!other.errors.contains("listening for players"));
    QCOMPARE(ctl({"--socket", path, "status"}).exitCode, 0);
    QVERIFY(platform::askToEnd(first.process));
    QVERIFY(first.waitEnded());
}

// The server's user and BUILTIN\Administrators (S-1-5-32-544), nobody else: not Everyone, not
// SYSTEM, not the other users of the machine.
void TestControlPipe::admitsTheUserAndAdministratorsAlone()
{
    const QString path = pipeNamed("access");
    ServerProcess server;
    server.start(ServerProcess::Headless, headless({"--control", path}));
    QVERIFY(server.waitListening() != 0);
    // Compares the whole list in order, so an additional entry, a missing one or a swapped pair
    // fails.
    QCOMPARE(allowedBy(path), (QStringList{ownUserSid(), QStringLiteral("S-1-5-32-544")}));
    QVERIFY(platform::askToEnd(server.process));
    QVERIFY(server.waitEnded());
}

// An application without a GUI is enough here, as windows belong to the server processes.
QTEST_GUILESS_MAIN(TestControlPipe)
#include "tst_controlpipe.moc"
