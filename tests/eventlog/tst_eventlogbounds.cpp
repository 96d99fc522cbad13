// SPDX-License-Identifier: GPL-3.0-or-later
// The event log holds a bounded number of lines and of bytes, whatever the lines are: a player
// renaming itself with fat names of control bytes keeps the log within its bytes, and a single
// line past its bound is cut with a mark.
#include <QtTest>

#include "EventLog.h"
#include "RelayEvent.h"

using quellmark::EventLog;
using quellmark::LogLevel;
using quellmark::RelayEvent;

namespace {
quellmark::PlayersCodePage codePage()
{
    return *quellmark::PlayersCodePage::named(QStringLiteral("windows-1252"));
}
}  // namespace

class TestEventLogBounds : public QObject
{
    Q_OBJECT
private slots:
    void fatRenamesStayWithinTheBytes();
    void ordinaryLinesKeepTheirCount();
    void longLineIsCutWithAMark_data();
    void longLineIsCutWithAMark();
};

void TestEventLogBounds::fatRenamesStayWithinTheBytes()
{
    // Names of 1021 control bytes, each shown as four characters: a rename line shows two.
    EventLog log(codePage());
    RelayEvent renamed;
    renamed.kind = RelayEvent::Kind::Named;
    renamed.serial = 1;
    renamed.address = "10.0.0.1";
    renamed.port = 50000;
    const int renames = 2000;
    for (int i = 0; i < renames; ++i) {
        renamed.previousName = std::string(1021, char(1 + i % 30));
        renamed.name = std::string(1021, char(1 + (i + 1) % 30));
        log.log(renamed);
        QVERIFY(log.bytes() <= EventLog::MaxBytes);
    }
    QVERIFY2(log.entries().size() < EventLog::MaxLines, "the bound in bytes never bit");
    QCOMPARE(log.firstNumber() + log.entries().size(), std::uint64_t(renames));
    // The newest are kept.
    QVERIFY(log.entries().back().text.contains(QStringLiteral("\\x%1").arg(1 + renames % 30, 2, 16, QLatin1Char('0'))));

    // Lines that are small again fill the count once more.
    for (std::size_t i = 0; i < EventLog::MaxLines; ++i)
        log.append(LogLevel::Info, QStringLiteral("line %1").arg(i));
    QCOMPARE(log.entries().size(), EventLog::MaxLines);
    QCOMPARE(log.entries().front().text, QStringLiteral("line 0"));
}

void TestEventLogBounds::ordinaryLinesKeepTheirCount()
{
    // Ten thousand lines of chat at their longest ordinary length fit the bytes.
    EventLog log(codePage());
    const QString line = QStringLiteral("chat from player #12: ") + QString(200, QLatin1Char('x'));
    for (std::size_t i = 0; i < EventLog::MaxLines + 10; ++i)
        log.append(LogLevel::Info, line);
    QCOMPARE(log.entries().size(), EventLog::MaxLines);
    QCOMPARE(log.firstNumber(), std::uint64_t(10));
}

void TestEventLogBounds::longLineIsCutWithAMark_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    QTest::newRow("at the bound") << EventLog::MaxLineCharacters << false;
    QTest::newRow("one past it") << EventLog::MaxLineCharacters + 1 << true;
    QTest::newRow("far past it") << 100000 << true;
}

void TestEventLogBounds::longLineIsCutWithAMark()
{
    QFETCH(int, length);
    QFETCH(bool, cut);
    EventLog log(codePage());
    log.append(LogLevel::Info, QString(length, QLatin1Char('a')));
    const QString &text = log.entries().back().text;
    if (!cut) {
        QCOMPARE(text.size(), length);
        return;
    }
    const QString mark = QStringLiteral(" [%1 more characters cut off]").arg(length - EventLog::MaxLineCharacters);
    QVERIFY(text.endsWith(mark));
    QCOMPARE(text.size(), EventLog::MaxLineCharacters + mark.size());
}

QTEST_GUILESS_MAIN(TestEventLogBounds)
#include "tst_eventlogbounds.moc"
