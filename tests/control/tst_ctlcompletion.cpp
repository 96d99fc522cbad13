// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-ctl's bash completion, as bash runs it: commands, options and arguments, and the
// numbers of the players connected to the server the command line names, and its bans.
#include <QtTest>

#include <QFileInfo>

#include "AddressRange.h"
#include "ControlFixture.h"

// Asks a real bash what the completion script offers and compares that with a table. One server
// with two players and two bans is started before the first row and shared by all of them, so a
// row must not change it. For each row the placeholders are filled in from that server, the words
// are handed to a child bash as if typed at a prompt, and the sorted answer is compared with the
// expected list.
class TestCtlCompletion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void completes_data();
    void completes();

private:
    // What the completion offers for the words, the last one being completed.
    QStringList offered(const QStringList &words);

    // Declared before the clients, so it is destroyed after them: members go in reverse order.
    ControlFixture fixture;
    // Held as members so that both players are still there when the later rows ask for their
    // numbers.
    std::unique_ptr<FrameClient> ann;
    std::unique_ptr<FrameClient> bo;
};

void TestCtlCompletion::initTestCase()
{
    // A skip in initTestCase skips the whole class, so a machine without bash reports no failures.
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("bash is not installed");
    QVERIFY(fixture.start());
    ann = fixture.player("Ann");
    bo = fixture.player("Bo");
    // One range of each address family. The unban row expects exactly these two texts, so a ban
    // added here must be added there too.
    fixture.server->ban(*quellmark::AddressRange::parse("192.0.2.0/24"), 0, QString(), QStringLiteral("a test"));
    fixture.server->ban(*quellmark::AddressRange::parse("2001:db8::/64"), 0, QString(), QStringLiteral("a test"));
}

// Builds a script that does what bash does on Tab: for the words quellmark-ctl and st it sets
// COMP_WORDS to both, COMP_CWORD to 1, calls the completion function and prints COMPREPLY, one
// entry to a line. If bash does not start or end in time, the result is a message, not an empty
// list, since an empty list would satisfy the rows that expect no offers.
QStringList TestCtlCompletion::offered(const QStringList &words)
{
    QString script = QStringLiteral("source '%1'; COMP_WORDS=(").arg(QStringLiteral(QUELLMARK_COMPLETION));
    // The quotes keep an empty last word as an array element of its own. A word must not hold a
    // single quote, which would end the quoting early.
    for (const QString &word : words)
        script += QLatin1Char('\'') + word + QStringLiteral("' ");
    // QString::arg replaces only a percent sign followed by a digit, so the %s reaches printf as
    // it is.
    script +=
        QStringLiteral("); COMP_CWORD=%1; _quellmark_ctl; printf '%s\\n' \"${COMPREPLY[@]}\"").arg(words.size() - 1);
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The directory of the built quellmark-ctl comes first, so the completion finds that one
    // before an installed one.
    env.insert(QStringLiteral("PATH"),
               QFileInfo(QStringLiteral(QUELLMARK_CTL)).absolutePath() + QLatin1Char(':') + env.value("PATH"));
    // A value set in the caller's environment must not reach the completion and change the
    // outcome.
    env.remove(QStringLiteral("QUELLMARK_CONTROL"));
    bash.setProcessEnvironment(env);
    bash.start(QStringLiteral("bash"), {"--norc", "--noprofile", "-c", script});
    // The server in this process answers while bash asks it.
    if (!bash.waitForStarted(ControlFixture::WaitMs)
        || !QTest::qWaitFor([&] { return bash.state() == QProcess::NotRunning; }, ControlFixture::WaitMs))
        return {QStringLiteral("(bash did not end)")};
    // With no offers printf still prints one empty line, and skipping empty parts turns that into
    // an empty list.
    QStringList lines = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted by character code, so the expected lists must be too: "--lines" stands before "-f",
    // and "15m" before "1d".
    lines.sort();
    return lines;
}

void TestCtlCompletion::completes_data()
{
    QTest::addColumn<QStringList>("words");  // $S: the server's control socket
    QTest::addColumn<QStringList>("offered");  // sorted; $N: the players' numbers
    QTest::newRow("commands") << QStringList{"quellmark-ctl", "st"} << QStringList{"stats", "status"};
    QTest::newRow("every command") << QStringList{"quellmark-ctl", ""}
                                   << QStringList{"ban",   "bans",   "broadcast", "disconnect", "events", "forget",
                                                  "help",  "host",   "mute",      "players",    "reload", "settings",
                                                  "stats", "status", "unban",     "unmute",     "welcome"};
    QTest::newRow("options before the command")
        << QStringList{"quellmark-ctl", "--"} << QStringList{"--help", "--socket", "--version"};
    QTest::newRow("command after --socket")
        << QStringList{"quellmark-ctl", "--socket", "$S", "pl"} << QStringList{"players"};
    QTest::newRow("status words") << QStringList{"quellmark-ctl", "status", ""}
                                  << QStringList{"looking", "running", "waiting"};
    QTest::newRow("status takes one") << QStringList{"quellmark-ctl", "status", "running", ""} << QStringList{};
    QTest::newRow("players --json") << QStringList{"quellmark-ctl", "players", "--j"} << QStringList{"--json"};
    QTest::newRow("events options") << QStringList{"quellmark-ctl", "events", "-"}
                                    << QStringList{"--follow", "--lines", "-f", "-n"};
    QTest::newRow("host takes any text") << QStringList{"quellmark-ctl", "host", ""} << QStringList{};
    QTest::newRow("players' numbers from the server")
        << QStringList{"quellmark-ctl", "--socket", "$S", "disconnect", ""} << QStringList{"$N"};
    QTest::newRow("disconnect by name") << QStringList{"quellmark-ctl", "disconnect", "-"} << QStringList{"--name"};
    QTest::newRow("mute: the players' numbers")
        << QStringList{"quellmark-ctl", "--socket", "$S", "mute", ""} << QStringList{"$N"};
    QTest::newRow("ban: the players' numbers")
        << QStringList{"quellmark-ctl", "--socket", "$S", "ban", ""} << QStringList{"$N"};
    QTest::newRow("ban: its options") << QStringList{"quellmark-ctl", "ban", "-"}
                                      << QStringList{"--for", "--name", "--reason"};
    // With the target given, --name is no longer offered, unlike in the row before.
    QTest::newRow("ban: options after the target")
        << QStringList{"quellmark-ctl", "ban", "192.0.2.7", ""} << QStringList{"--for", "--reason"};
    QTest::newRow("ban: durations") << QStringList{"quellmark-ctl", "ban", "192.0.2.7", "--for", ""}
                                    << QStringList{"15m", "1d", "1h", "2w"};
    QTest::newRow("ban: a reason is free text")
        << QStringList{"quellmark-ctl", "ban", "192.0.2.7", "--reason", ""} << QStringList{};
    QTest::newRow("unban: the server's bans")
        << QStringList{"quellmark-ctl", "--socket", "$S", "unban", ""} << QStringList{"192.0.2.0/24", "2001:db8::/64"};
    QTest::newRow("bans --json") << QStringList{"quellmark-ctl", "bans", "--"} << QStringList{"--json"};
    // Nothing listens at this path. The completion must then print no offers, not an error text
    // among them.
    QTest::newRow("no server: no numbers")
        << QStringList{"quellmark-ctl", "--socket", "/nonexistent/control", "disconnect", ""} << QStringList{};
}

void TestCtlCompletion::completes()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    words.replaceInStrings(QStringLiteral("$S"), fixture.socketPath);
    // Only a list that is exactly $N is replaced. The numbers are read from the server at this
    // point, so the table does not rely on how it counts players.
    if (offered == QStringList{"$N"}) {
        offered.clear();
        for (const quellmark::PlayerView &player : fixture.server->players())
            offered << QString::number(player.number());
        offered.sort();
        // Without this check, a server that had lost its players would pass with an empty list on
        // both sides.
        QCOMPARE(offered.size(), 2);
    }
    // The fetched column hides the method of the same name, hence the this.
    QCOMPARE(this->offered(words), offered);
}

QTEST_GUILESS_MAIN(TestCtlCompletion)
#include "tst_ctlcompletion.moc"
