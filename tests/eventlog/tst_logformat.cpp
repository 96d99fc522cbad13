// SPDX-License-Identifier: GPL-3.0-or-later
// How a line of the log goes out: with the local time on a terminal or in a file, with its
// level and without a time of its own into the journal.
#include <QtTest>

#include "LogFormat.h"

using quellmark::LogLevel;

class TestLogFormat : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
};

void TestLogFormat::lines_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("journal");
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("event, terminal") << int(LogLevel::Info) << false << true
                                     << QByteArray("2026-12-15 18:15:00 player #1 left: gone");
    QTest::newRow("event, journal") << int(LogLevel::Info) << true << true << QByteArray("<6>player #1 left: gone");
    QTest::newRow("warning, journal") << int(LogLevel::Warning) << true << true
                                      << QByteArray("<4>player #1 left: gone");
    QTest::newRow("error, journal, unstamped")
        << int(LogLevel::Error) << true << false << QByteArray("<3>player #1 left: gone");
    QTest::newRow("error, terminal, unstamped")
        << int(LogLevel::Error) << false << false << QByteArray("player #1 left: gone");
}

void TestLogFormat::lines()
{
    QFETCH(int, level);
    QFETCH(bool, journal);
    QFETCH(bool, stamped);
    QFETCH(QByteArray, line);
    const QDateTime when(QDate(2026, 12, 15), QTime(18, 15));
    const QString text = QStringLiteral("player #1 left: gone");
    if (stamped)
        QCOMPARE(quellmark::formatLogLine(quellmark::LogEntry{when, LogLevel(level), text}, journal), line);
    else
        QCOMPARE(quellmark::formatPlainLine(LogLevel(level), text, journal), line);
}

QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
