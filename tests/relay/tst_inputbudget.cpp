// SPDX-License-Identifier: GPL-3.0-or-later
// The token bucket that slows a player whose frames cost the server too much.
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

QTEST_GUILESS_MAIN(TestInputBudget)
#include "tst_inputbudget.moc"
