// SPDX-License-Identifier: GPL-3.0-or-later
// The built server while a player renames itself again and again with the fattest names there
// are, 1021 control bytes each (every one shown as four characters in the log): the event log
// keeps within its bytes, and the server's memory stays small.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FrameClient.h"

namespace {
constexpr quint16 ServerPort = 27030;
constexpr qint64 MaxRssKiB = 100 * 1024;

qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
}  // namespace

class TestFatNames : public QObject
{
    Q_OBJECT
private slots:
    void renamerKeepsMemorySmall();
};

void TestFatNames::renamerKeepsMemorySmall()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // no control socket
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(workDir.path());
    // The log goes nowhere: the server's own memory is what counts, not a reader's.
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QUELLMARK_SERVER, {"--headless", "--port", QString::number(ServerPort)});
    QVERIFY(server.waitForStarted(10000));
    auto stop = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });
    std::unique_ptr<FrameClient> renamer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            renamer = std::make_unique<FrameClient>(ServerPort);
            return renamer->waitConnected();
        },
        10000));
    renamer->skipGreeting();
    FrameClient reader(ServerPort);
    reader.skipGreeting();

    // More renames than the log keeps lines, each a line of some 8200 characters: ten thousand
    // of them would be 160 MB.
    const int renames = 12000;
    for (int i = 0; i < renames; i += 200) {
        QByteArray burst;
        for (int k = i; k < i + 200; ++k)
            burst += FrameClient::frame('n', QByteArray(1021, char(1 + k % 30)));
        renamer->send(burst);
        QTest::qWait(1);
    }
    renamer->send(FrameClient::frame('m', "done"));
    // The line comes after every rename was handled (its text, cut to the frame, is the name).
    QVERIFY(!reader.nextStartingWith(FrameClient::frameStart('m')).isEmpty());
    const qint64 rss = rssKiB(server.processId());
    qInfo("server RSS after %d renames with fat names: %lld KiB", renames, rss);
    QVERIFY(rss > 0);
    QCOMPARE(server.state(), QProcess::Running);
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory aside and shadows all of it: the process's size says
    // nothing of the server's own here. The renames still ran, under its watch.
    QSKIP("the memory of a server built with AddressSanitizer is not the server's own");
#endif
    QVERIFY2(rss < MaxRssKiB, qPrintable(QString("RSS %1 KiB").arg(rss)));
}

QTEST_GUILESS_MAIN(TestFatNames)
#include "tst_fatnames.moc"
