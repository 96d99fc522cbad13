// SPDX-License-Identifier: GPL-3.0-or-later
// Connection errors reach the operator: in an error box with its full stop and the player's
// name, and on standard error, also when no box can be shown (headless). A burst of errors is
// one box that counts them, and no box takes the operator's typing.
#include <QtTest>

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <memory>

#include "ErrorGathering.h"
#include "FrameClient.h"
#include "LogOutput.h"
#include "PlatformCalls.h"
#include "SystemSocket.h"
#include "WindowUnderTest.h"

namespace {

// Sends this process's standard error to a file while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path)
        : path_(path)
    {
        quellmark::flushLogOutput(5000);
        redirect_ = std::make_unique<platform::StderrToFile>(path);
    }
    ~StderrCapture()
    {
        quellmark::flushLogOutput(5000);
        redirect_.reset();
    }
    // The program's error lines written so far (Qt's own warnings left out).
    QStringList lines() const
    {
        // The log is written by a thread of its own: what was logged so far is written first.
        quellmark::flushLogOutput(5000);
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .filter(QRegularExpression(QStringLiteral("^Quellmark Server: ")));
    }

private:
    QString path_;
    std::unique_ptr<platform::StderrToFile> redirect_;
};

}  // namespace

class TestOperatorErrors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectionErrors_data();
    void connectionErrors();
    void burstIsOneBox_data();
    void burstIsOneBox();
    void boxLeavesTheTypingAlone();
    void errorTimes_data();
    void errorTimes();

private:
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<StderrCapture> capture;
    std::unique_ptr<WindowUnderTest> window;
};

void TestOperatorErrors::initTestCase()
{
    // The system's descriptions in its untranslated words.
#ifdef LC_MESSAGES
    std::setlocale(LC_MESSAGES, "C");
#endif
}

void TestOperatorErrors::init()
{
    temp = std::make_unique<QTemporaryDir>();
    capture = std::make_unique<StderrCapture>(temp->filePath("stderr.txt"));
}

void TestOperatorErrors::cleanup()
{
    // Boxes still queued go with the window.
    window.reset();
    capture.reset();
    temp.reset();
    qunsetenv("QUELLMARK_HEADLESS");
}

void TestOperatorErrors::connectionErrors_data()
{
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("reset");  // the player resets its connection; otherwise a send fails
    QTest::addColumn<QString>("shown");

    const QString resetText = QStringLiteral("Asynchroner Socket-Fehler %1.").arg(platform::ConnectionReset);
    // Ends in an apostrophe, which sorts before the full stop: no full stop is added. Windows
    // words it in the user's language (tst_socketerrors checks its form).
#ifdef Q_OS_WIN
    const QString sendText = quellmark::socketErrorText(platform::NotASocket, "send");
#else
    const QString sendText =
        QStringLiteral("Windows-Socket-Fehler: Socket operation on non-socket (%1), auf API 'send'").arg(ENOTSOCK);
#endif
    QTest::newRow("reset, in a box") << false << true << resetText;
    QTest::newRow("reset, headless") << true << true << resetText;
    QTest::newRow("failed send, in a box") << false << false << sendText;
    QTest::newRow("failed send, headless") << true << false << sendText;
}

void TestOperatorErrors::connectionErrors()
{
    QFETCH(bool, headless);
    QFETCH(bool, reset);
    QFETCH(QString, shown);
    if (reset && platform::underWine())
        QSKIP("Wine reports a peer's reset as an orderly close");
    if (headless)
        qputenv("QUELLMARK_HEADLESS", "1");
    window = std::make_unique<WindowUnderTest>(testOptions(temp->path()));
    QVERIFY(window->start());

    FrameClient player(window->serverPort());
    player.skipGreeting();
    QTRY_COMPARE(window->server().players().size(), std::size_t(1));
    const quint16 playerPort = player.socket.localPort();
    if (reset) {
        // Closing with a zero linger time sends a reset instead of an orderly close.
        platform::resetOnClose(player.socket.socketDescriptor());
        player.socket.abort();
    } else {
        // The server's descriptor of the connection stops being a socket, so the broadcast's
        // send fails with an error of the call itself, not with the peer's reset.
        platform::breakSocket(window->server().relay().clients().Clients.front()->descriptor());
        window->server().broadcast("hi");
    }

    const QString line = "Quellmark Server: " + shown;
    QTRY_VERIFY2(capture->lines().contains(line), qPrintable(capture->lines().join(" // ")));
    QCOMPARE(capture->lines().count(line), 1);
    if (headless) {
        QCOMPARE(window->findChild<QMessageBox *>("ErrorBox"), nullptr);
        return;
    }
    // The system's text, then the player whose connection it ended.
    QTRY_VERIFY(window->errors().box() && window->errors().box()->isVisible());
    QMessageBox *box = window->errors().box();
    QCOMPARE(box->windowTitle(), QString("Quellmark Server"));
    QCOMPARE(box->text(), shown + QString("\nPlayer #1 \"(unnamed)\" (127.0.0.1:%1)").arg(playerPort));
    // When it came.
    QVERIFY2(QRegularExpression(R"(^at \d\d:\d\d:\d\d$)").match(box->informativeText()).hasMatch(),
             qPrintable(box->informativeText()));
    QVERIFY(!box->isModal());
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!window->errors().box());
}

void TestOperatorErrors::burstIsOneBox_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("headless") << true;
    QTest::newRow("with a box") << false;
}

void TestOperatorErrors::burstIsOneBox()
{
    QFETCH(bool, headless);
    if (headless)
        qputenv("QUELLMARK_HEADLESS", "1");
    window = std::make_unique<WindowUnderTest>(testOptions(temp->path()));
    QVERIFY(window->start());

    // Sixty errors in one go, then a few more while the box is open: every one on standard
    // error at once, in order, and one box that counts the rest.
    const auto burst = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            emit window->server().errorOccurred(QStringLiteral("Error %1").arg(i), quellmark::RelayEvent{});
    };
    QStringList expected;
    for (int i = 1; i <= 63; ++i)
        expected << QStringLiteral("Quellmark Server: Error %1.").arg(i);
    burst(1, 60);
    QCOMPARE(capture->lines(), expected.mid(0, 60));
    if (headless) {
        QTest::qWait(50);  // a box would have opened by now
        QCOMPARE(window->findChildren<QMessageBox *>().size(), 0);
        return;
    }
    QTRY_VERIFY(window->errors().box() && window->errors().box()->isVisible());
    QCOMPARE(window->errors().box()->text(), QString("Error 1."));  // no player concerned
    // When the first and the last came, and how many since.
    const auto times = [](int more) {
        return QRegularExpression(QStringLiteral(R"(^at \d\d:\d\d:\d\d, and %1 more errors since, the last at )"
                                                 R"(\d\d:\d\d:\d\d; see the event log$)")
                                      .arg(more));
    };
    QVERIFY2(times(59).match(window->errors().box()->informativeText()).hasMatch(),
             qPrintable(window->errors().box()->informativeText()));
    burst(61, 63);
    QCOMPARE(capture->lines(), expected);
    QCOMPARE(window->findChildren<QMessageBox *>().size(), 1);
    QVERIFY(times(62).match(window->errors().box()->informativeText()).hasMatch());

    // Once closed, the next error opens a box of its own, counting from nothing.
    // An error right as it closes, before it is gone, is not counted into it: the next opens.
    window->errors().box()->button(QMessageBox::Ok)->click();
    burst(64, 64);
    QTRY_COMPARE(window->findChildren<QMessageBox *>().size(), 1);
    QTRY_VERIFY(window->errors().box() && window->errors().box()->isVisible());
    QCOMPARE(window->errors().box()->text(), QString("Error 64."));
    QVERIFY(!window->errors().box()->informativeText().contains("more"));
}

void TestOperatorErrors::errorTimes_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<int>("more");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QString>("text");
    const QDateTime now(QDate(2026, 12, 15), QTime(20, 30, 0));
    const QDateTime first(QDate(2026, 12, 15), QTime(20, 15, 9));
    const QDateTime last(QDate(2026, 12, 15), QTime(20, 20, 11));
    QTest::newRow("one error") << first << 0 << first << "at 20:15:09";
    QTest::newRow("one more") << first << 1 << last
                              << "at 20:15:09, and 1 more error since, the last at 20:20:11; see the event log";
    QTest::newRow("many more") << first << 968 << last
                               << "at 20:15:09, and 968 more errors since, the last at 20:20:11; see the event log";
    QTest::newRow("first of another day")
        << first.addDays(-1) << 2 << last
        << "at 2026-12-14 20:15:09, and 2 more errors since, the last at 20:20:11; see the event log";
}

void TestOperatorErrors::errorTimes()
{
    QFETCH(QDateTime, first);
    QFETCH(int, more);
    QFETCH(QDateTime, last);
    QFETCH(QString, text);
    QCOMPARE(quellmark::errorTimesText(first, more, last, QDateTime(QDate(2026, 12, 15), QTime(20, 30, 0))), text);
}

void TestOperatorErrors::boxLeavesTheTypingAlone()
{
    window = std::make_unique<WindowUnderTest>(testOptions(temp->path()));
    QVERIFY(window->start());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *message = window->findChild<QLineEdit *>("EBMessage");
    message->setFocus();
    QTest::keyClicks(message, "Team meeti");

    FrameClient player(window->serverPort());
    player.skipGreeting();
    QTRY_COMPARE(window->server().players().size(), std::size_t(1));
    if (platform::underWine()) {
        // A reset cannot be seen there (Wine reports it as an orderly close): a send fails instead.
        platform::breakSocket(window->server().relay().clients().Clients.front()->descriptor());
        window->server().broadcast("hi");
    } else {
        platform::resetOnClose(player.socket.socketDescriptor());
        player.socket.abort();
    }
    QTRY_VERIFY(window->errors().box() && window->errors().box()->isVisible());

    // The box is there, but the keys go on into the broadcast box, a space included.
    // This platform activates every window shown; the box hands the activation back at once.
    QTRY_VERIFY(QApplication::activeWindow() == window.get());
    QCOMPARE(QApplication::focusWidget(), message);
    QTest::keyClicks(QApplication::focusWidget(), "ng at eight tonight");
    QCOMPARE(message->text(), QString("Team meeting at eight tonight"));
    QVERIFY(window->errors().box()->isVisible());
}

QTEST_MAIN(TestOperatorErrors)
#include "tst_operatorerrors.moc"
