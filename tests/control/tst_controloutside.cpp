// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside (a console dump's file name, a player's name and chat, a control request's
// argument, a ban's reason) on every face of a real server: one line of the log each, whatever it holds, and a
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
    void banReasonWithLineBreaks();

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
#ifdef Q_OS_WIN
    // A Windows name holds no C0 control characters (nor '|'): the C1 line break and the Unicode
    // ones are what it allows.
    const QString name = QStringLiteral("condump\u2028OK\u0085forged\u2029line.txt");
    const QString shown = QStringLiteral("condump\\u2028OK\\x85forged\\u2029line.txt");
#else
    const QString name = QFile::decodeName("condump\r\nOK\n| forged\r\n2026-01-01 00:00:00 forged line\n.txt");
    const QString shown = QStringLiteral("condump\\r\\nOK\\n| forged\\r\\n2026-01-01 00:00:00 forged line\\n.txt");
#endif
    QFile dump(fixture->directory.filePath(name));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("Connection accepted by 10.1.2.3:27960\r\n");
    dump.close();
    QCOMPARE(player->nextStartingWith(FrameClient::frameStart('c')), FrameClient::frame('c', "10.1.2.3:27960"));
    QTRY_VERIFY(!dump.exists());

    QStringList announced;
    for (const QString &line : fixture->logLines()) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')) && !line.contains(QChar(0x85))
                     && !line.contains(QChar(0x2028)) && !line.contains(QChar(0x2029)),
                 qPrintable(line));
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
    // The chat line went out with blanks for its line breaks (the sender rule); the name, kept as
    // sent, shows them escaped in the log.
    eventsThenStatusInStep("named itself \"Eve\\r\\nOK 0 players\\n| 1\\tforged\"");
    QVERIFY(fixture->logged(QStringLiteral("Eve  OK 0 players | 1 forged:hi OK 2026-01-01 00:00:00 forged")));
}

void TestControlOutside::banReasonWithLineBreaks()
{
    // A reason that, unescaped, would forge log lines and replies, with a Unicode line separator.
    auto connection = fixture->connection();
    QVERIFY(connection->waitForConnected(ControlFixture::WaitMs));
    connection->write("ban 127.0.0.6 reason spam\\nOK\\r\\n| forged\xe2\x80\xa8x\nbans\nstatus\n");
    QByteArray buffer;
    const QByteArray banned = ControlFixture::reply(*connection, buffer);
    // The separator the code page lacks is named in the warning, not written.
    QVERIFY2(parses(banned) && banned.startsWith("| warning: 1 character(s) not in windows-1252: U+2028;")
                 && banned.contains("\nOK 127.0.0.6 banned until lifted"),
             banned.constData());
    const QByteArray bans = ControlFixture::reply(*connection, buffer);
    QVERIFY2(parses(bans) && bans.count('\n') == 2, bans.constData());
    const QByteArray shown = "spam\\nOK\\r\\n| forged\\u2028x";
    QVERIFY2(bans.contains('\t' + shown + '\n'), bans.constData());
    QCOMPARE(ControlFixture::reply(*connection, buffer), QByteArray("| looking\nOK\n"));

    // Turned away: the log line of the refusal holds the reason escaped as well.
    FrameClient comer(fixture->server->serverPort(), nullptr, "127.0.0.1", "127.0.0.6");
    QVERIFY(comer.waitClosedByServer());
    QTRY_VERIFY(fixture->logged(QStringLiteral("connection from 127.0.0.6:")));
    int withReason = 0;
    for (const QString &line : fixture->logLines()) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r'))
                     && !line.contains(QChar(0x2028)),
                 qPrintable(line));
        withReason += line.endsWith(QString::fromUtf8(shown));
    }
    // The request, the ban, the refusal.
    QCOMPARE(withReason, 3);
}

QTEST_GUILESS_MAIN(TestControlOutside)
#include "tst_controloutside.moc"
