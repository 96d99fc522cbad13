// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as a user meets it: mistakes end it before anything starts, help
// and version need no display, and the options set what the players are greeted with, the same
// with the window as without it.
#include <QtTest>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "PlatformCalls.h"

#include <memory>
#include <vector>

#include "FrameClient.h"
#include "ServerProcess.h"

namespace {

// True only if the file opened and took every byte. Truncate replaces an earlier file of that
// name, and without the Text flag the line breaks go out as given, on Windows too, so "\r\n" stays
// two bytes. The file is closed on return, before a server is asked to read it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

// Each test runs real server processes and judges them from outside: by exit code, by standard
// output and error, and by the frames a FrameClient receives. Where a test covers both faces, it
// loops over the two modes and starts a new server for each.
class TestProgramOptions : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots, so the _data functions can already build rows from
    // the files it makes. If a check in it fails, no test function runs.
    void initTestCase();
    void mistakeStartsNothing_data();
    void mistakeStartsNothing();
    void helpAndVersion_data();
    void helpAndVersion();
    void sameGreetingWithAndWithoutWindow_data();
    void sameGreetingWithAndWithoutWindow();
    void dumpFolderWithAndWithoutWindow();
    void inputLimitWithAndWithoutWindow_data();
    void inputLimitWithAndWithoutWindow();
    void listenAddress_data();
    void listenAddress();

private:
    // One folder for the whole run, shared by all rows and removed with the test object. It also
    // serves as --dir for several servers, so a file added here is visible to them.
    QTemporaryDir dir;
};

void TestProgramOptions::initTestCase()
{
    QVERIFY(dir.isValid());
    // Here ü and ß are the single bytes FC and DF, which are not valid UTF-8. A server that
    // decoded the file as UTF-8 on the way to the players would change them.
    QVERIFY(writeFile(dir.filePath("welcome.txt"), "Gr\xfc\xdf dich, Team!\r\nZweite Zeile\r\n"));
    QVERIFY(writeFile(dir.filePath("settings.txt"), "Mumble: 10.0.0.5\nno line break at the end"));
    QVERIFY(writeFile(dir.filePath("utf8.txt"), "Gr\xc3\xbc\xc3\x9f dich\r\n"));
    // The length is given because a QByteArray made from the bare literal would stop at the zero
    // byte and hold just "a".
    QVERIFY(writeFile(dir.filePath("zero.txt"), QByteArray("a\0b", 3)));
    // 64 * 1024 + 1 is 65537, one byte over the 65536 that the error message names.
    QVERIFY(writeFile(dir.filePath("large.txt"), QByteArray(64 * 1024 + 1, 'x')));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
}

void TestProgramOptions::mistakeStartsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");  // part of the one line on standard error

    // Nothing creates this path; the rows that use it depend on that.
    const QString missing = dir.filePath("missing.txt");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "Unknown option 'frobnicate'";
    QTest::newRow("argument without option") << QStringList{"extra"} << "unexpected argument 'extra'";
    QTest::newRow("port without value") << QStringList{"--port"} << "Missing value after '--port'";
    QTest::newRow("port not a number") << QStringList{"--port", "x1"} << "--port 'x1': not a port number";
    // The lowest number that no longer fits a 16-bit port.
    QTest::newRow("port above 65535") << QStringList{"--port", "65536"} << "--port '65536': not a port number";
    // Joined with '=', the value stays part of the option's own argument although it begins with a
    // dash.
    QTest::newRow("port negative") << QStringList{"--port=-1"} << "--port '-1': not a port number";
    QTest::newRow("dir missing") << QStringList{"--dir", missing} << "--dir '" + missing + "': not a directory";
    QTest::newRow("dir is a file") << QStringList{"--dir", dir.filePath("welcome.txt")} << "not a directory";
    QTest::newRow("state dir missing") << QStringList{"--state-dir", missing}
                                       << "--state-dir '" + missing + "': not a directory";
    QTest::newRow("code page unknown") << QStringList{"--codepage", "klingon"}
                                       << "--codepage 'klingon': unknown code page";
    // A real encoding, but one that writes 'A' as two bytes. It is refused with the same words as
    // a made-up name.
    QTest::newRow("code page not ASCII-compatible") << QStringList{"--codepage", "UTF-16"} << "unknown code page";
    QTest::newRow("status unknown") << QStringList{"--status", "paused"} << "--status 'paused': not one of";
    QTest::newRow("welcome missing") << QStringList{"--welcome", missing}
                                     << "--welcome '" + missing + "': cannot be read";
    QTest::newRow("settings is a folder")
        << QStringList{"--settings", dir.filePath("folder")} << "a directory, not a file";
    QTest::newRow("welcome with zero byte")
        << QStringList{"--welcome", dir.filePath("zero.txt")} << "holds a zero byte";
    QTest::newRow("settings too large") << QStringList{"--settings", dir.filePath("large.txt")}
                                        << "larger than 65536 bytes";
    // The bad option comes last, so the valid ones before it have been given and must still have
    // no effect: the program has to end with this single complaint instead of listening.
    QTest::newRow("good options, one bad")
        << QStringList{"--port", "0", "--status", "running", "--host", "h", "--dir", "."}
            + QStringList{"--codepage", "nope"}
        << "--codepage 'nope'";
}

void TestProgramOptions::mistakeStartsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // Read before anything starts: the window is not even tried.
    for (ServerProcess::Mode mode : {ServerProcess::Headless, ServerProcess::Window}) {
        QStringList all = arguments;
        // Put in front, not at the end: after a bare "--port" it would stand where the port's
        // value belongs, and the row "port without value" would test something else.
        if (mode == ServerProcess::Headless)
            all.prepend("--headless");
        ServerProcess server;
        server.start(ServerProcess::environment(mode), all);
        QVERIFY(server.waitEnded());
        // Checked before the exit code, which means something only after a normal exit; a crash is
        // not a refusal.
        QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process.exitCode(), 2);
        QCOMPARE(server.process.readAllStandardOutput(), QByteArray());
        const QString errors = QString::fromUtf8(server.errors);
        // Prefix, one line break in total and a line break at the end together mean exactly one
        // line. A usage text printed after the error would fail here.
        QVERIFY2(errors.startsWith("quellmark-server: ") && errors.count('\n') == 1 && errors.endsWith('\n'),
                 qPrintable(errors));
        QVERIFY2(errors.contains(error), qPrintable(errors));
    }
}

void TestProgramOptions::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("output");  // how standard output begins
    QTest::newRow("help") << "--help"
                          << "Usage: quellmark-server [options]\n";
    QTest::newRow("help, short") << "-h"
                                 << "Usage: quellmark-server [options]\n";
    QTest::newRow("version") << "--version"
                             << "quellmark-server " QUELLMARK_VERSION "\n";
}

void TestProgramOptions::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QString, output);
    // No display and no --headless: nothing but the text, and no window is tried.
    ServerProcess server;
    // The port is there so that a program overlooking the option would start to listen and not
    // end, which the next check notices.
    server.start(ServerProcess::environment(ServerProcess::Headless), {option, "--port", "0"});
    QVERIFY(server.waitEnded());
    QCOMPARE(server.process.exitCode(), 0);
    QCOMPARE(server.errors, QByteArray());
    // Windows may end the lines with "\r\n", while the expected texts use "\n".
    const QString shown = QString::fromLocal8Bit(platform::unixLines(server.process.readAllStandardOutput()));
    QVERIFY2(shown.startsWith(output), qPrintable(shown));
}

void TestProgramOptions::sameGreetingWithAndWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each frame only has to occur somewhere in the greeting; order and further frames are not
    // compared with this list.
    QTest::addColumn<QList<QByteArray>>("expected");  // frames the greeting must hold

    QTest::newRow("designed defaults")
        << QStringList{}
        << QList<QByteArray>{
               FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"),
               FrameClient::frame('u', "(unnamed) (127.0.0.1)\r\n"),
               FrameClient::frame('g', "1Looking for new game host"),
               FrameClient::frame('s', "BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n")};
    QTest::newRow("status and host") << QStringList{"--status", "running", "--host", "10.0.0.1:27015"}
                                     << QList<QByteArray>{FrameClient::frame('g', "3Running"),
                                                          FrameClient::frame('c', "10.0.0.1:27015")};
    // The host is passed as Unicode text. With no --codepage given, its ö must reach the players
    // as the one byte F6; the utf-8 row below expects C3 B6 for the same host.
    QTest::newRow("waiting, host in windows-1252")
        << QStringList{"--status", "waiting", "--host", QString::fromUtf8("h\xc3\xb6st")}
        << QList<QByteArray>{FrameClient::frame('g', "2Waiting for players to connect"),
                             FrameClient::frame('c', "h\xf6st")};
    QTest::newRow("text files, bytes as they are")
        << QStringList{"--welcome", dir.filePath("welcome.txt"), "--settings", dir.filePath("settings.txt")}
        << QList<QByteArray>{FrameClient::frame('w', "Gr\xfc\xdf dich, Team!\r\nZweite Zeile\r\n"),
                             FrameClient::frame('s', "Mumble: 10.0.0.5\nno line break at the end")};
    QTest::newRow("utf-8 players") << QStringList{"--codepage", "utf-8",
                                                  "--welcome",  dir.filePath("utf8.txt"),
                                                  "--host",     QString::fromUtf8("h\xc3\xb6st")}
                                   << QList<QByteArray>{FrameClient::frame('w', "Gr\xc3\xbc\xc3\x9f dich\r\n"),
                                                        FrameClient::frame('c', "h\xc3\xb6st")};
}

void TestProgramOptions::sameGreetingWithAndWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QByteArray>, expected);
    // Indexed by the mode itself, so Headless and Window must have the values 0 and 1.
    QList<QByteArray> greetings[2];
    for (ServerProcess::Mode mode : {ServerProcess::Headless, ServerProcess::Window}) {
        ServerProcess server;
        // Port 0 lets the system pick a free one, so runs don't collide; waitListening() returns
        // the port chosen.
        server.start(mode, QStringList{"--port", "0", "--dir", dir.path()} + arguments);
        const quint16 port = server.waitListening();
        QVERIFY2(port != 0, server.errors.constData());
        greetings[mode] = greetingFrom(port);
        QVERIFY(!greetings[mode].isEmpty());
    }
    // Compares the complete greetings, including frames that no row lists. Once they are equal,
    // checking the expected frames against the headless one covers both.
    QCOMPARE(greetings[ServerProcess::Headless], greetings[ServerProcess::Window]);
    for (const QByteArray &frame : expected)
        QVERIFY2(greetings[ServerProcess::Headless].contains(frame), frame.constData());
}

void TestProgramOptions::dumpFolderWithAndWithoutWindow()
{
    // --dir: the monitor of either face reads the dumps there and announces their host to the
    // named players, then deletes them.
    QByteArray announced[2];
    for (ServerProcess::Mode mode : {ServerProcess::Headless, ServerProcess::Window}) {
        // A new folder for each mode, so the second server cannot find a dump meant for the first.
        QTemporaryDir dumps;
        QVERIFY(dumps.isValid());
        ServerProcess server;
        server.start(mode, QStringList{"--port", "0", "--dir", dumps.path()});
        const quint16 port = server.waitListening();
        QVERIFY2(port != 0, server.errors.constData());
        FrameClient player(port);
        QVERIFY(player.waitConnected());
        player.skipGreeting();
        player.send(FrameClient::frame('n', "Nia"));
        // The new player list shows that the name has arrived. Only then may the dump be written,
        // or its announcement could go out while this player is still unnamed.
        QVERIFY(!player.nextStartingWith(FrameClient::frameStart('u')).isEmpty());
        QVERIFY(writeFile(dumps.filePath("condump1.txt"),
                          "]connect 10.1.1.1\r\n Connection accepted by 10.9.9.9:27960\r\n"));
        announced[mode] = player.nextStartingWith(FrameClient::frameStart('c'));
        // Polled, because the deletion may come a moment after the announcement.
        QTRY_VERIFY(!QFile::exists(dumps.filePath("condump1.txt")));
    }
    QCOMPARE(announced[ServerProcess::Headless], FrameClient::frame('c', "10.9.9.9:27960"));
    QCOMPARE(announced[ServerProcess::Window], announced[ServerProcess::Headless]);
}

void TestProgramOptions::inputLimitWithAndWithoutWindow_data()
{
    QTest::addColumn<bool>("lifted");
    QTest::newRow("input budget") << false;
    QTest::newRow("--no-input-limit") << true;
}

void TestProgramOptions::inputLimitWithAndWithoutWindow()
{
    QFETCH(bool, lifted);
    // Chat of 900 KB in one write, copied to five players, is 4.5 MB of output: more than a
    // newcomer's budget, even when this process writes it slowly on a busy machine. The server
    // slows the player down and says so, unless the budget is lifted; either way every line
    // arrives. Without the budget nothing slows the writer, so the flood stays below a reader's
    // own bound of 1 MiB: this process may read late on a busy machine, and is not dropped.
    QByteArray flood;
    for (int i = 0; i < 900; ++i)
        flood += FrameClient::frame('m', QByteArray(1000, 'a' + i % 26));
    flood += FrameClient::frame('m', "the end");
    for (ServerProcess::Mode mode : {ServerProcess::Headless, ServerProcess::Window}) {
        ServerProcess server;
        server.start(mode,
                     QStringList{"--port", "0", "--dir", dir.path()}
                         + (lifted ? QStringList{"--no-input-limit"} : QStringList()));
        const quint16 port = server.waitListening();
        QVERIFY2(port != 0, server.errors.constData());
        std::vector<std::unique_ptr<FrameClient>> listeners;
        for (int i = 0; i < 4; ++i) {
            listeners.push_back(std::make_unique<FrameClient>(port));
            // Waiting for each connection before opening the next keeps the numbering fixed: these
            // four come first, and the player below is #5 in the log.
            QVERIFY(listeners.back()->waitConnected());
        }
        FrameClient player(port);
        QVERIFY(player.waitConnected());
        player.skipGreeting();
        player.send(FrameClient::frame('n', "Flo"));
        player.send(flood);
        const QByteArray end = FrameClient::frame('m', "Flo:the end");
        // The prefix must reach into "the end", or the search would stop at a flood line. Lines of
        // 't' begin alike, "Flo:t", and differ from the next letter on.
        QCOMPARE(player.nextStartingWith(end.left(8)), end);
        // The log is read up to the last chat line first. Any notice of slowing down during the
        // flood is then already in errors, so its absence can be relied on too.
        QVERIFY(server.waitLogged("chat from player #5: Flo:the end"));
        QCOMPARE(server.errors.contains("is slowed down"), !lifted);
    }
}

void TestProgramOptions::listenAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("takesIpv4");
    QTest::addColumn<bool>("takesIpv6");
    // An empty address means that --listen is left out altogether.
    QTest::newRow("default: every IPv4 address") << QString() << true << false;
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << true << false;
    QTest::newRow("IPv6 loopback") << "::1" << false << true;
    QTest::newRow("every IPv6 and IPv4 address") << "::" << true << true;
}

void TestProgramOptions::listenAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, takesIpv4);
    QFETCH(bool, takesIpv6);
    {
        // Every row also tries ::1, so without an IPv6 loopback even the IPv4 rows are skipped.
        // The inner block closes the probe before the server starts.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6))
            QSKIP("this machine has no IPv6 loopback");
    }
    ServerProcess server;
    const QStringList listen = address.isEmpty() ? QStringList() : QStringList{"--listen", address};
    server.start(ServerProcess::Headless, QStringList{"--port", "0"} + listen);
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    // A player who gets in is greeted with its own address in the list, an IPv4 player as the
    // IPv4 address it is also on a socket that takes both.
    const QList<std::pair<QString, bool>> players{{"127.0.0.1", takesIpv4}, {"::1", takesIpv6}};
    for (const auto &[host, takes] : players) {
        FrameClient player(port, nullptr, host);
        if (!takes) {
            // A refused attempt drops back to this state; the macro keeps looking while the socket
            // is still connecting.
            QTRY_VERIFY(player.socket.state() == QAbstractSocket::UnconnectedState);
            continue;
        }
        QVERIFY2(player.waitConnected(), qPrintable(host));
        const QByteArray list = player.nextStartingWith(FrameClient::frameStart('u'));
        QVERIFY2(list.endsWith("(unnamed) (" + host.toLatin1() + ")\r\n" + '\0'), list.constData());
    }
}

// Gives the test a QCoreApplication, enough for its sockets and processes, so the test program
// itself needs no display.
QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_programoptions.moc"
