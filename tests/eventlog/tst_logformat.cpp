// SPDX-License-Identifier: GPL-3.0-or-later
// How a line of the log goes out: with the local time on a terminal or in a file, with its
// level and without a time of its own into the journal; whatever a text holds, one line.
#include <QtTest>

#include "LogFormat.h"

using quellmark::LogLevel;

// Compares the log formatting functions of LogFormat.h with exact expected bytes and strings,
// without writing a log. Qt Test runs the private slots as tests and pairs each with the slot of
// the same name ending in _data, whose rows the test fetches by column name. The first pair checks
// how level, destination and time shape a line, the second which characters are escaped. The last
// passes a text with line breaks through every line-building function used here and expects both
// breaks to come out as visible escapes.
class TestLogFormat : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void escapes_data();
    void escapes();
    void outsideTextStaysOneLine_data();
    void outsideTextStaysOneLine();
};

void TestLogFormat::lines_data()
{
    // Travels as an int and is cast back to LogLevel in the test, so the enum needs no metatype
    // declaration.
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("journal");
    // Picks the function under test: true calls formatLogLine with a whole entry, false calls
    // formatPlainLine, which is given no time.
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("event, terminal") << int(LogLevel::Info) << false << true
                                     << QByteArray("2026-12-15 18:15:00 player #1 left: gone");
    // The entry does carry a time here, yet the journal line must leave it out. The number in
    // angle brackets is the syslog priority: 6 for Info, 4 for Warning, 3 for Error.
    QTest::newRow("event, journal") << int(LogLevel::Info) << true << true << QByteArray("<6>player #1 left: gone");
    QTest::newRow("warning, journal") << int(LogLevel::Warning) << true << true
                                      << QByteArray("<4>player #1 left: gone");
    QTest::newRow("error, journal, unstamped")
        << int(LogLevel::Error) << true << false << QByteArray("<3>player #1 left: gone");
    // With neither journal nor time, nothing is put before the text, so the level does not show at
    // all.
    QTest::newRow("error, terminal, unstamped")
        << int(LogLevel::Error) << false << false << QByteArray("player #1 left: gone");
}

void TestLogFormat::lines()
{
    QFETCH(int, level);
    QFETCH(bool, journal);
    QFETCH(bool, stamped);
    QFETCH(QByteArray, line);
    // Without a time zone argument QDateTime means local time, so the expected 18:15:00 holds in
    // whatever zone the test runs.
    const QDateTime when(QDate(2026, 12, 15), QTime(18, 15));
    const QString text = QStringLiteral("player #1 left: gone");
    if (stamped)
        QCOMPARE(quellmark::formatLogLine(quellmark::LogEntry{when, LogLevel(level), text}, journal), line);
    else
        QCOMPARE(quellmark::formatPlainLine(LogLevel(level), text, journal), line);
}

void TestLogFormat::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // with backslashes escaped
    QTest::addColumn<QString>("guarded");  // without: the log's last guard
    QTest::newRow("plain text stays") << QString("Ann: hi") << QString("Ann: hi") << QString("Ann: hi");
    QTest::newRow("line feed and carriage return") << QString("a\r\nb") << QString("a\\r\\nb") << QString("a\\r\\nb");
    QTest::newRow("tab") << QString("a\tb") << QString("a\\tb") << QString("a\\tb");
    QTest::newRow("other control bytes, DEL")
        << QString("\x01\x1b[2J\x7f") << QString("\\x01\\x1b[2J\\x7f") << QString("\\x01\\x1b[2J\\x7f");
    // Built from a QChar because QString reads a char literal as UTF-8, where a lone 0x85 byte is
    // invalid.
    QTest::newRow("C1 controls: next line") << QString(QChar(0x85)) << QString("\\x85") << QString("\\x85");
    QTest::newRow("line and paragraph separators") << (QString("a") + QChar(0x2028) + "b" + QChar(0x2029))
                                                   << QString("a\\u2028b\\u2029") << QString("a\\u2028b\\u2029");
    // The input is four characters with a real backslash, not a line feed. Doubling it keeps it
    // distinct from an escaped line feed, which is shown as a\nb.
    QTest::newRow("a backslash: shown doubled, the guard leaves it")
        << QString("a\\nb") << QString("a\\\\nb") << QString("a\\nb");
    QTest::newRow("letters beyond ASCII stay")
        << QString("J\u00fcrgen \u00e9t\u00e9") << QString("J\u00fcrgen \u00e9t\u00e9")
        << QString("J\u00fcrgen \u00e9t\u00e9");
}

void TestLogFormat::escapes()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, guarded);
    QCOMPARE(quellmark::escapeControls(text), shown);
    // Leaving backslashes alone lets text that was already escaped pass the guard without being
    // escaped twice.
    QCOMPARE(quellmark::escapeControls(text, false), guarded);
}

void TestLogFormat::outsideTextStaysOneLine_data()
{
    QTest::addColumn<bool>("journal");
    QTest::newRow("terminal") << false;
    QTest::newRow("journal") << true;
}

void TestLogFormat::outsideTextStaysOneLine()
{
    // A text that reached the log without being shown as it should (a file name, say) cannot
    // forge a line of its own on any face.
    QFETCH(bool, journal);
    const QDateTime when(QDate(2026, 12, 15), QTime(18, 15));
    // The part after the line feed imitates a stamped entry one second later than the real one.
    const QString text = QStringLiteral("game host announced by condump\n2026-12-15 18:15:01 forged\r.txt");
    const QByteArray stamped = quellmark::formatLogLine(quellmark::LogEntry{when, LogLevel::Info, text}, journal);
    const QByteArray plain = quellmark::formatPlainLine(LogLevel::Warning, text, journal);
    // Takes no journal flag, so both rows check the same string here.
    const QString line = quellmark::logLine(quellmark::LogEntry{when, LogLevel::Info, text});
    for (const QByteArray &bytes : {stamped, plain, line.toUtf8()}) {
        QVERIFY2(!bytes.contains('\n') && !bytes.contains('\r'), bytes.constData());
        // The breaks must be replaced, not dropped: the text after them has to survive on the same
        // line.
        QVERIFY(bytes.contains("condump\\n2026-12-15 18:15:01 forged\\r.txt"));
    }
}

QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
