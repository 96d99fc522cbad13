// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's words for failed socket calls: the platform's German frame around the
// system's own description of the error.
#include <QtTest>

#include <QRegularExpression>

#include <cerrno>
#include <clocale>

#ifdef Q_OS_WIN
#include <winsock2.h>
#endif

#include "SystemSocket.h"

using namespace quellmark;

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then
// calls once per row. Both tests turn an error number into text through SystemSocket.h, and no
// socket is opened.
class TestSocketErrors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failedCall_data();
    void failedCall();
    void asyncError_data();
    void asyncError();
};

// Runs once, before the first row and after the application object exists. That order matters on
// Unix, where the application object adopts the environment's locale when it is made.
void TestSocketErrors::initTestCase()
{
    // The system's descriptions in its untranslated words, whatever the machine's language.
    std::setlocale(LC_ALL, "C");
}

void TestSocketErrors::failedCall_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QString>("text");  // on Windows a pattern: the system words it in the user's language

#ifdef Q_OS_WIN
    // Builds an anchored pattern, filling in the number first and then the call. For
    // WSAECONNREFUSED and "send" it ends in \(10061\), auf API 'send'. The description has to stay
    // on one line, and its last character may be neither a period nor white space.
    const auto row = [](const char *name, int number, const char *call) {
        QTest::newRow(name) << number << QByteArray(call)
                            << QStringLiteral("^Windows-Socket-Fehler: [^\\r\\n]*[^.\\s] \\(%1\\), auf API '%2'$")
                                   .arg(number)
                                   .arg(QLatin1String(call));
    };
    row("refused send", WSAECONNREFUSED, "send");
    row("not a socket recv", WSAENOTSOCK, "recv");
    row("reset recv", WSAECONNRESET, "recv");
    row("aborted send", WSAECONNABORTED, "send");
    row("port taken bind", WSAEADDRINUSE, "bind");
    row("port refused bind", WSAEACCES, "bind");
    row("no sockets left", WSAEMFILE, "accept");
    // Its description holds "%1" and "%2" on Windows: they stay, and the number and the call
    // are still where they belong.
    row("description with place holders", ERROR_WRONG_DISK, "send");
    // Pins the description word for word, so the row is written out instead of going through the
    // looser pattern of row().
    QTest::newRow("number the system does not know")
        << 9999 << QByteArray("send")
        << QString("^Windows-Socket-Fehler: Unknown error 9999 \\(9999\\), auf API 'send'$");
#else
    // errno numbers differ between systems, so arg() fills in the constant; on Linux this row
    // expects "Connection refused (111)".
    QTest::newRow("refused send")
        << int(ECONNREFUSED) << QByteArray("send")
        << QString("Windows-Socket-Fehler: Connection refused (%1), auf API 'send'").arg(ECONNREFUSED);
    QTest::newRow("bad descriptor recv")
        << int(EBADF) << QByteArray("recv")
        << QString("Windows-Socket-Fehler: Bad file descriptor (%1), auf API 'recv'").arg(EBADF);
    QTest::newRow("broken pipe send") << int(EPIPE) << QByteArray("send")
                                      << QString("Windows-Socket-Fehler: Broken pipe (%1), auf API 'send'").arg(EPIPE);
    QTest::newRow("reset recv")
        << int(ECONNRESET) << QByteArray("recv")
        << QString("Windows-Socket-Fehler: Connection reset by peer (%1), auf API 'recv'").arg(ECONNRESET);
    QTest::newRow("port taken bind")
        << int(EADDRINUSE) << QByteArray("bind")
        << QString("Windows-Socket-Fehler: Address already in use (%1), auf API 'bind'").arg(EADDRINUSE);
    // The number shows twice: once in the system's own words for an unknown error, once in the
    // frame.
    QTest::newRow("number the system does not know")
        << 9999 << QByteArray("send") << QString("Windows-Socket-Fehler: Unknown error 9999 (9999), auf API 'send'");
#endif
}

void TestSocketErrors::failedCall()
{
    QFETCH(int, number);
    QFETCH(QByteArray, call);
    QFETCH(QString, text);
    const QString shown = socketErrorText(number, call.constData());
#ifdef Q_OS_WIN
    // match() searches anywhere in the text; the ^ and $ of the pattern tie it to both ends.
    QVERIFY2(QRegularExpression(text).match(shown).hasMatch(), qPrintable(shown));
#else
    QCOMPARE(shown, text);
#endif
    // Never a period inside before the number, whatever the system's wording.
    QVERIFY(!shown.contains(QLatin1String(". (")));
}

// These texts carry the number alone, with no description and no call, so an exact comparison
// works on both platforms.
void TestSocketErrors::asyncError_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
#ifdef Q_OS_WIN
    // The column is declared int and Qt Test checks the type of each value put into it, so the
    // cast is needed wherever the system's constant has another type.
    QTest::newRow("reset by the peer") << int(WSAECONNRESET) << QString("Asynchroner Socket-Fehler 10054");
    QTest::newRow("timed out") << int(WSAETIMEDOUT) << QString("Asynchroner Socket-Fehler 10060");
#else
    QTest::newRow("reset by the peer") << int(ECONNRESET) << QString("Asynchroner Socket-Fehler %1").arg(ECONNRESET);
    QTest::newRow("timed out") << int(ETIMEDOUT) << QString("Asynchroner Socket-Fehler %1").arg(ETIMEDOUT);
#endif
}

void TestSocketErrors::asyncError()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(asyncSocketErrorText(number), text);
}

QTEST_GUILESS_MAIN(TestSocketErrors)
#include "tst_socketerrors.moc"
