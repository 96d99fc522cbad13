// SPDX-License-Identifier: GPL-3.0-or-later
// The token bucket that slows a player whose frames cost the server too much, and the bucket of
// chat lines beside it.
#include <QtTest>

#include "InputBudget.h"

using quellmark::InputBudget;
using Charges = QList<QPair<qint64, double>>;  // (ms, cost)

class TestInputBudget : public QObject
{
    Q_OBJECT
private slots:
    void budget_data();
    void budget();
    void lines_data();
    void lines();
};

void TestInputBudget::budget_data()
{
    // A bucket of 1000 bytes a second and a burst of 2000, made at 0 ms; the frames' costs are
    // charged at the given times, then the bucket is asked at askMs.
    QTest::addColumn<double>("rate");
    QTest::addColumn<Charges>("charges");
    QTest::addColumn<qint64>("askMs");
    QTest::addColumn<bool>("available");
    QTest::addColumn<qint64>("waitMs");

    QTest::newRow("full at start") << 1000.0 << Charges{} << qint64(0) << true << qint64(0);
    QTest::newRow("burst spent exactly: nothing left")
        << 1000.0 << Charges{{0, 2000}} << qint64(0) << false << qint64(1);
    QTest::newRow("one frame may run into debt")
        << 1000.0 << Charges{{0, 1500}, {0, 1500}} << qint64(0) << false << qint64(1001);
    QTest::newRow("debt paid off by waiting") << 1000.0 << Charges{{0, 3000}} << qint64(1001) << true << qint64(0);
    QTest::newRow("refill stops at the burst")
        << 1000.0 << Charges{{0, 2000}, {60000, 2500}} << qint64(60000) << false << qint64(501);
    QTest::newRow("steady sender under the rate")
        << 1000.0 << Charges{{0, 500}, {500, 500}, {1000, 500}, {1500, 500}} << qint64(1500) << true << qint64(0);
    QTest::newRow("no limit") << 0.0 << Charges{{0, 1e12}} << qint64(0) << true << qint64(0);
}

void TestInputBudget::budget()
{
    QFETCH(double, rate);
    QFETCH(Charges, charges);
    QFETCH(qint64, askMs);
    QFETCH(bool, available);
    QFETCH(qint64, waitMs);

    InputBudget bucket(rate, 2000, 0);
    for (const auto &charge : charges)
        bucket.spend(charge.second, charge.first);
    QCOMPARE(bucket.available(askMs), available);
    QCOMPARE(bucket.msUntilAvailable(askMs), waitMs);
}

void TestInputBudget::lines_data()
{
    // 10 lines a second, a burst of 4, made at 0 ms: lines taken at the given times, and whether
    // each found one.
    QTest::addColumn<QList<qint64>>("atMs");
    QTest::addColumn<QList<bool>>("taken");
    QTest::newRow("the burst at once, then none")
        << QList<qint64>{0, 0, 0, 0, 0} << QList<bool>{true, true, true, true, false};
    QTest::newRow("one every 100 ms goes on for ever")
        << QList<qint64>{0, 100, 200, 300, 400, 500, 600, 700} << QList<bool>(8, true);
    QTest::newRow("the burst spent, one more after 100 ms")
        << QList<qint64>{0, 0, 0, 0, 50, 100} << QList<bool>{true, true, true, true, false, true};
    QTest::newRow("refill stops at the burst")
        << QList<qint64>{60000, 60000, 60000, 60000, 60000} << QList<bool>{true, true, true, true, false};
}

void TestInputBudget::lines()
{
    QFETCH(QList<qint64>, atMs);
    QFETCH(QList<bool>, taken);
    InputBudget bucket(1000, 2000, 0, -1, 10, 4);
    for (qsizetype i = 0; i < atMs.size(); ++i)
        QVERIFY2(bucket.takeLine(atMs[i]) == taken[i], qPrintable(QString("line %1").arg(i)));
    // Without a line bucket no line is free.
    QVERIFY(!InputBudget(1000, 2000, 0).takeLine(0));
}

QTEST_GUILESS_MAIN(TestInputBudget)
#include "tst_inputbudget.moc"
