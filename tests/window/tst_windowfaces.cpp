// SPDX-License-Identifier: GPL-3.0-or-later
// The window beside the server's other faces: a text set through the control socket shows in the
// memo without being sent back, and the operator's next edit sends the memo's new text; a line of
// the program's own (a monitor warning) reaches standard error, the window's log view and
// quellmark-ctl's events, each once.
#include <QtTest>

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <unistd.h>

#include "EventLogWindow.h"
#include "FrameClient.h"
#include "LogOutput.h"
#include "PlayerPanel.h"
#include "WindowUnderTest.h"

namespace {

constexpr int WaitMs = 10000;
const QByteArray Marker = FrameClient::frame('m', "marker");

// Standard error of this process, into a file while it lives.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        file_.open();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    // Everything written until now.
    QByteArray take()
    {
        restore();
        QFile read(file_.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        quellmark::flushLogOutput(WaitMs);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace

class TestWindowFaces : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void memoFollowsTheControlSocket();
    void programLineReachesEveryFace();

private:
    // Runs the built quellmark-ctl against the window's control socket while the window serves it.
    QByteArray ctl(const QString &socket, const QStringList &arguments);
};

void TestWindowFaces::initTestCase()
{
    qputenv("QUELLMARK_HEADLESS", "1");
}

QByteArray TestWindowFaces::ctl(const QString &socket, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUELLMARK_CTL), QStringList{"--socket", socket} + arguments);
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, WaitMs)) {
        process.kill();
        process.waitForFinished(WaitMs);
        return "(quellmark-ctl did not end)";
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : "(failed) " + process.readAllStandardError();
}

void TestWindowFaces::memoFollowsTheControlSocket()
{
    QTemporaryDir dir;
    quellmark::ServerOptions options = testOptions(dir.path());
    options.controlPath = dir.filePath("control");
    WindowUnderTest window(options);
    QVERIFY(window.start());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    FrameClient player(window.serverPort());
    player.skipGreeting();

    // A text with a lone LF, which the memo shows as a line break like CR LF: showing it must not
    // send the memo's own rendering of it back to the players.
    const QByteArray fromFile = "Voice: 10.0.0.9\nMail: ops@example.org\r\n";
    QFile file(dir.filePath("settings.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fromFile) == fromFile.size());
    file.close();
    QVERIFY(ctl(*options.controlPath, {"settings", file.fileName()}).startsWith("settings sent to 1 player"));
    auto *memo = window.findChild<QPlainTextEdit *>("MSettings");
    QCOMPARE(memo->toPlainText(), QString("Voice: 10.0.0.9\nMail: ops@example.org\n"));
    window.server().broadcast("marker");
    QCOMPARE(player.nextStartingWith(FrameClient::frameStart('s')), FrameClient::frame('s', fromFile));
    QCOMPARE(player.next(), Marker);

    // The operator's next keystroke publishes the memo as it reads now, not the text it held
    // before the control socket's.
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, "x");
    QCOMPARE(player.next(), FrameClient::frame('s', "Voice: 10.0.0.9\r\nMail: ops@example.org\r\nx"));

    // The welcome memo follows too, and that sends nothing.
    QFile welcome(dir.filePath("welcome.txt"));
    QVERIFY(welcome.open(QIODevice::WriteOnly) && welcome.write("Hello from the control socket") > 0);
    welcome.close();
    QVERIFY(ctl(*options.controlPath, {"welcome", welcome.fileName()}).startsWith("welcome text set"));
    QCOMPARE(window.findChild<QPlainTextEdit *>("MWelcome")->toPlainText(), QString("Hello from the control socket"));
    window.server().broadcast("marker");
    QCOMPARE(player.next(), Marker);
}

void TestWindowFaces::programLineReachesEveryFace()
{
    // The monitor's folder is not there: a warning of the program's own, not an event of the
    // relay.
    QTemporaryDir dir;
    quellmark::ServerOptions options = testOptions(dir.filePath("no-such-folder"));
    options.controlPath = dir.filePath("control");
    const QString warning = QStringLiteral("console dump folder %1 not accessible").arg(dir.filePath("no-such-folder"));
    QByteArray printed;
    QByteArray listed;
    QString shown;
    {
        CapturedStderr stderrFile;
        WindowUnderTest window(options);
        QVERIFY(window.start());
        window.server().monitor().ScanConsoleDumps();
        window.server().monitor().ScanConsoleDumps();  // the same problem is told once
        window.playerPanel().showEventLog();
        shown = window.playerPanel().eventLogWindow()->view()->toPlainText();
        listed = ctl(*options.controlPath, {"events"});
        printed = stderrFile.take();
    }
    QCOMPARE(printed.count(warning.toUtf8()), 1);
    QCOMPARE(shown.count(warning), 1);
    QCOMPARE(listed.count(warning.toUtf8()), 1);
    // The same line in each: the time, then the text.
    const QRegularExpression line(QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d warning: %1)")
                                      .arg(QRegularExpression::escape(warning)));
    QVERIFY2(line.match(QString::fromUtf8(printed)).hasMatch(), printed.constData());
    QVERIFY(line.match(shown).hasMatch());
    QVERIFY2(line.match(QString::fromUtf8(listed)).hasMatch(), listed.constData());
}

QTEST_MAIN(TestWindowFaces)
#include "tst_windowfaces.moc"
