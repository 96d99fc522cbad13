// Connection errors reach the operator: in an error box with its full stop, and on standard
// error, also when no box can be shown (headless) and when too many wait for a box.
#include <QtTest>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "FrameClient.h"
#include "LogOutput.h"
#include "WindowUnderTest.h"
#include "PlayerConnection.h"

namespace {

// Sends this process's standard error to a file while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path) : path_(path)
    {
        quellmark::flushLogOutput(5000);
        saved_ = ::dup(STDERR_FILENO);
        FILE *file = std::fopen(qPrintable(path), "w");
        ::dup2(::fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~StderrCapture()
    {
        quellmark::flushLogOutput(5000);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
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
    int saved_ = -1;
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
    void errorsPastTheWaitingBoxes_data();
    void errorsPastTheWaitingBoxes();

private:
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<StderrCapture> capture;
    std::unique_ptr<WindowUnderTest> window;
};

void TestOperatorErrors::initTestCase()
{
    // The system's descriptions in its untranslated words.
    std::setlocale(LC_MESSAGES, "C");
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

    const QString resetText = QStringLiteral("Asynchroner Socket-Fehler %1.").arg(ECONNRESET);
    // Ends in an apostrophe, which sorts before the full stop: no full stop is added.
    const QString sendText =
        QStringLiteral("Windows-Socket-Fehler: Socket operation on non-socket (%1), auf API 'send'").arg(ENOTSOCK);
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
    if (headless)
        qputenv("QUELLMARK_HEADLESS", "1");
    window = std::make_unique<WindowUnderTest>(testOptions(temp->path()));
    QVERIFY(window->start());

    FrameClient player(window->serverPort());
    player.skipGreeting();
    QTRY_COMPARE(window->relay().clients().size(), std::size_t(1));
    if (reset) {
        // Closing with a zero linger time sends a reset instead of an orderly close.
        const linger abortive{1, 0};
        ::setsockopt(int(player.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        player.socket.abort();
    } else {
        // The server's descriptor of the connection stops being a socket, so the broadcast's
        // send fails with an error of the call itself, not with the peer's reset.
        const int notASocket = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(notASocket, window->relay().clients().Clients.front().Socket->descriptor());
        ::close(notASocket);
        window->relay().broadcast("hi");
    }

    QStringList boxes;
    QTimer closer;  // closes each box as it opens, noting what it said
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *box = window->findChild<QMessageBox *>("ErrorBox");
        if (box && box->isVisible()) {
            boxes << box->windowTitle() + " | " + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(20);
    const QString line = "Quellmark Server: " + shown;
    QTRY_VERIFY2(capture->lines().contains(line), qPrintable(capture->lines().join(" // ")));
    if (headless)
        QCOMPARE(boxes, QStringList{});
    else
        QTRY_COMPARE(boxes, QStringList{"Quellmark Server | " + shown});
    QCOMPARE(capture->lines().count(line), 1);
}

void TestOperatorErrors::errorsPastTheWaitingBoxes_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("headless") << true;
    QTest::newRow("with boxes") << false;
}

void TestOperatorErrors::errorsPastTheWaitingBoxes()
{
    QFETCH(bool, headless);
    if (headless)
        qputenv("QUELLMARK_HEADLESS", "1");
    window = std::make_unique<WindowUnderTest>(testOptions(temp->path()));
    QVERIFY(window->start());

    // More errors in one go than boxes may wait.
    const int errors = 60;
    QStringList expected;
    for (int i = 1; i <= errors; ++i) {
        emit window->relay().errorOccurred(QStringLiteral("Error %1").arg(i));
        expected << QStringLiteral("Quellmark Server: Error %1.").arg(i);
    }
    // Those past the 50 waiting are written at once, before any box.
    QCOMPARE(capture->lines(), expected.mid(50));
    if (!headless)
        return;  // the 50 boxes would each wait for a click; they go with the window
    // Headless, the waiting ones follow in their order: every error exactly once.
    QTRY_COMPARE(capture->lines().size(), errors);
    const QStringList lines = capture->lines();
    QCOMPARE(lines.mid(0, 10), expected.mid(50));
    QCOMPARE(lines.mid(10), expected.mid(0, 50));
}

QTEST_MAIN(TestOperatorErrors)
#include "tst_operatorerrors.moc"
