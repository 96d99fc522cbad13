// SPDX-License-Identifier: GPL-3.0-or-later
// Standard error that nobody reads never holds the program: lines beyond the queue are dropped,
// counted, and the count is logged once standard error is read again.
#include <QtTest>

#include <QRegularExpression>

#include "LogOutput.h"
#include "PlatformCalls.h"

using namespace quellmark;

class TestLogOutput : public QObject
{
    Q_OBJECT
private slots:
    void stoppedReaderCostsLinesNotTime();
};

void TestLogOutput::stoppedReaderCostsLinesNotTime()
{
    platform::StderrPipe pipe;
    QVERIFY(pipe.ok);
    pipe.redirectOwnStderr();

    // Three times what the queue holds, while nobody reads: every call returns at once.
    const quint64 droppedBefore = droppedLogLines();
    const int lines = 30000;
    const QByteArray filler(90, 'x');
    for (int i = 0; i < lines; ++i)
        writeLogLine("line " + QByteArray::number(i) + ' ' + filler);
    QVERIFY(droppedLogLines() > droppedBefore);

    // Reading again: the lines kept come out whole and in order, then the count of the others.
    static const QRegularExpression droppedLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\d+) log lines were dropped: "
                       "standard error was not being read$"));
    QByteArray got;
    QDeadlineTimer deadline(20000);
    for (bool drained = false; !drained && !deadline.hasExpired();) {
        if (pipe.readNow(got)) {
            continue;
        } else if (got.contains("log lines were dropped") && got.endsWith('\n') && flushLogOutput(0)) {
            // Everything was written before this read found the pipe empty: nothing more comes.
            drained = !pipe.readNow(got);
        } else {
            QTest::qWait(5);
        }
    }
    const QList<QByteArray> received = got.split('\n');
    int kept = 0;
    int previous = -1;
    quint64 reportedDropped = 0;
    for (const QByteArray &line : received) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = droppedLine.match(QString::fromUtf8(line));
        if (match.hasMatch()) {
            reportedDropped = match.captured(1).toULongLong();
            continue;
        }
        QVERIFY2(line.startsWith("line ") && line.endsWith(' ' + filler), line.constData());
        const int number = line.mid(5, line.indexOf(' ', 5) - 5).toInt();
        QVERIFY2(number > previous, "lines out of order");
        previous = number;
        ++kept;
    }
    QVERIFY(reportedDropped > 0);
    QCOMPARE(quint64(kept) + reportedDropped, quint64(lines));
    QVERIFY(flushLogOutput(10000));
}

QTEST_GUILESS_MAIN(TestLogOutput)
#include "tst_logoutput.moc"
