// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside (a console dump's file name, a player's name and chat, a control request's
// argument) on every face of a real server: one line of the log each, whatever it holds, and a
// control client that reads the log stays in step with its requests.
#include <QtTest>

#include <QFile>

#include "ControlFixture.h"

namespace {

// Whether reply is data lines and one status line at its end, and nothing else.
bool parses(const QByteArray &reply)
{
    QList<QByteArray> lines = reply.split('\n');
    if (lines.isEmpty() || !lines.last().isEmpty())
        return false;  // not ended by a line feed
    lines.removeLast();
    if (lines.isEmpty())
        return false;
    const QByteArray status = lines.takeLast();
    if (!(status == "OK" || status.startsWith("OK ") || status.startsWith("ERROR")))
        return false;
    return std::all_of(lines.begin(), lines.end(), [](const QByteArray &line) { return line.startsWith("| "); });
}

}  // namespace

class TestControlOutside : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dumpNamedWithLineBreaks();
    void playerTextsWithLineBreaks();

private:
    // The events reply and then the status reply on one connection: both parse, in step.
    void eventsThenStatusInStep(const QByteArray &expectedInLog);

    std::unique_ptr<ControlFixture> fixture;
};

void TestControlOutside::init()
{
    fixture = std::make_unique<ControlFixture>();
    QVERIFY(fixture->start());
}

void TestControlOutside::cleanup()
{
    fixture.reset();
}

void TestControlOutside::eventsThenStatusInStep(const QByteArray &expectedInLog)
{
    auto connection = fixture->connection();
    QVERIFY(connection->waitForConnected(ControlFixture::WaitMs));
    connection->write("events 10000\nstatus\n");
    QByteArray buffer;
    const QByteArray events = ControlFixture::reply(*connection, buffer);
    QVERIFY2(parses(events), events.constData());
    QVERIFY2(events.contains(expectedInLog), events.constData());
    const QByteArray status = ControlFixture::reply(*connection, buffer);
    QCOMPARE(status, QByteArray("| running\nOK\n"));
}

void TestControlOutside::dumpNamedWithLineBreaks()
{
    // A dump whose name would forge a line of the log, an end of the events reply and a reply
    // to the next request.
    auto player = fixture->player("Ann");
    const QByteArray name = "condump\r\nOK\n| forged\r\n2026-01-01 00:00:00 forged line\n.txt";
    QFile dump(fixture->directory.filePath(QFile::decodeName(name)));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("Connection accepted by 10.1.2.3:27960\r\n");
    dump.close();
    QCOMPARE(player->nextStartingWith(FrameClient::frameStart('c')), FrameClient::frame('c', "10.1.2.3:27960"));
    QTRY_VERIFY(!dump.exists());

    const QString shown = QStringLiteral("condump\\r\\nOK\\n| forged\\r\\n2026-01-01 00:00:00 forged line\\n.txt");
    QStringList announced;
    for (const QString &line : fixture->logLines()) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
        if (line.contains(QStringLiteral("forged")))
            announced << line;
    }
    QCOMPARE(announced.size(), 1);
    QVERIFY2(announced.front().endsWith(QStringLiteral("game host \"10.1.2.3:27960\" announced by the monitor, from ")
                                        + shown),
             qPrintable(announced.front()));
    eventsThenStatusInStep(shown.toUtf8());
}

void TestControlOutside::playerTextsWithLineBreaks()
{
    // A name and a chat line made to look like replies and log lines; a control request whose
    // argument, unescaped, holds line breaks too.
    auto player = fixture->player("Eve\r\nOK 0 players\n| 1\tforged");
    player->send(FrameClient::frame('m', "hi\nOK\n2026-01-01 00:00:00 forged"));
    player->nextStartingWith(FrameClient::frameStart('m'));
    auto connection = fixture->connection();
    QVERIFY(connection->waitForConnected(ControlFixture::WaitMs));
    connection->write("players\nhost a\\nOK\\r\\n| b\nstatus\n");
    QByteArray buffer;
    const QByteArray players = ControlFixture::reply(*connection, buffer);
    QVERIFY2(parses(players), players.constData());
    QCOMPARE(players.count('\n'), 2);
    QVERIFY(players.contains("Eve\\r\\nOK 0 players\\n| 1\\tforged\t"));
    QVERIFY(ControlFixture::reply(*connection, buffer).startsWith("OK game host announced"));
    QCOMPARE(ControlFixture::reply(*connection, buffer), QByteArray("| running\nOK\n"));

    for (const QString &line : fixture->logLines())
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
    QVERIFY(fixture->logged(QStringLiteral("host \"a\\nOK\\r\\n| b\"")));
    eventsThenStatusInStep("hi\\nOK\\n2026-01-01 00:00:00 forged");
}

QTEST_GUILESS_MAIN(TestControlOutside)
#include "tst_controloutside.moc"
