// SPDX-License-Identifier: GPL-3.0-or-later
// Standard error that nobody reads never holds the program: lines beyond the queue are dropped,
// counted, and the count is logged once standard error is read again.
#include <QtTest>

#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include "LogOutput.h"

using namespace quellmark;

class TestLogOutput : public QObject
{
    Q_OBJECT
private slots:
    void stoppedReaderCostsLinesNotTime();
};

void TestLogOutput::stoppedReaderCostsLinesNotTime()
{
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const int savedError = ::dup(STDERR_FILENO);
    QVERIFY(savedError >= 0);
    QCOMPARE(::dup2(pipeEnds[1], STDERR_FILENO), STDERR_FILENO);
    ::close(pipeEnds[1]);
    auto restore = qScopeGuard([&] {
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
        ::close(pipeEnds[0]);
    });

    // Three times what the queue holds, while nobody reads: every call returns at once.
    const quint64 droppedBefore = droppedLogLines();
    const int lines = 30000;
    const QByteArray filler(90, 'x');
    for (int i = 0; i < lines; ++i)
        writeLogLine("line " + QByteArray::number(i) + ' ' + filler);
    QVERIFY(droppedLogLines() > droppedBefore);

    // Reading again: the lines kept come out whole and in order, then the count of the others.
    QVERIFY(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK) == 0);
    static const QRegularExpression droppedLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\d+) log lines were dropped: "
                       "standard error was not being read$"));
    QByteArray got;
    QDeadlineTimer deadline(20000);
    for (bool drained = false; !drained && !deadline.hasExpired();) {
        char buffer[65536];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, n);
        } else if (got.contains("log lines were dropped") && got.endsWith('\n') && flushLogOutput(0)) {
            // Everything was written before this read found the pipe empty: nothing more comes.
            const ssize_t last = ::read(pipeEnds[0], buffer, sizeof buffer);
            drained = last <= 0;
            if (!drained)
                got.append(buffer, last);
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
