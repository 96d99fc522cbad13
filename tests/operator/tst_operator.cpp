// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's clicks and keys in the real window, observed by real players over TCP.
#include <QtTest>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "PlatformCalls.h"

#include "FrameClient.h"
#include "WindowUnderTest.h"

namespace {
// Expected frames are compared byte for byte, so the digit in front of the status text has to
// match as well as the words.
const QByteArray Running = FrameClient::frame('g', "3Running");
const QByteArray Waiting = FrameClient::frame('g', "2Waiting for players to connect");
QByteArray host(const QByteArray &text)
{
    return FrameClient::frame('c', text);
}
// The operator's text arrives bare, while a player's own message comes back with the name in
// front, as in "Nia:marker"; the marker is therefore never mistaken for a broadcast.
QByteArray broadcast(const QByteArray &text)
{
    return FrameClient::frame('m', text);
}
}  // namespace

// Drives the window's widgets by object name and compares the raw frames that two connected
// players receive, one with a name and one without. Each test starts from the fresh window and the
// drained connections init() leaves. An action is followed by a marker message, and everything a
// player gets ahead of it counts as the action's effect. Two players are needed because a newly
// set game host goes to the named one, while status changes and broadcasts reach both.
class TestOperator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void actions_data();
    void actions();
    void broadcastBox_data();
    void broadcastBox();
    void settingsTypedKeystrokeByKeystroke();
    void otherEditsSendNothing();
    void gameHostCutAtCharacter();

private:
    // Gives null when the window has no child of type T with that object name, so a widget renamed
    // in the window must be renamed in the tests and their data rows too.
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    // Frames a player received up to the marker line, which proves nothing else came.
    QList<QByteArray> framesUntilMarker(FrameClient *player);
    void sendMarker();

    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
    // Both are created in init() for the current window and not deleted here; they must not be
    // used once cleanup() has reset it.
    FrameClient *named = nullptr;
    FrameClient *unnamed = nullptr;
};

void TestOperator::initTestCase()
{
    // A connection that fails is reported on standard error, not in a box that would wait for
    // somebody to close it.
    qputenv("QUELLMARK_HEADLESS", "1");
}

// Qt Test runs this before each test function and again for each data row, so no row sees the
// status, texts or frames of another.
void TestOperator::init()
{
    dumps = std::make_unique<QTemporaryDir>();
    window = std::make_unique<WindowUnderTest>(testOptions(dumps->path()));
    QVERIFY(window->start());
    window->show();
    // Keyboard focus takes effect only in an active window, and the key tests depend on it.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    unnamed = new FrameClient(window->serverPort(), window.get());
    unnamed->skipGreeting();
    named = new FrameClient(window->serverPort(), window.get());
    named->skipGreeting();
    // Taking the name sends a 'u' frame to both players. Both read it away here, or it would turn
    // up as an unexpected frame in the first comparison.
    named->send(FrameClient::frame('n', "Nia"));
    named->nextStartingWith(FrameClient::frameStart('u'));
    unnamed->nextStartingWith(FrameClient::frameStart('u'));
}

void TestOperator::cleanup()
{
    // The window was given the directory's path, so it goes before the directory is deleted.
    window.reset();
    dumps.reset();
}

// Called after the action under test: TCP keeps the order, so what the server sent a player for
// that action arrives before the marker. One call serves both players.
void TestOperator::sendMarker()
{
    named->send(FrameClient::frame('m', "marker"));
}

QList<QByteArray> TestOperator::framesUntilMarker(FrameClient *player)
{
    const QByteArray marker = FrameClient::frame('m', "Nia:marker");
    QList<QByteArray> frames;
    for (QByteArray frame = player->next(); frame != marker; frame = player->next()) {
        // An empty frame means nothing more came. The extra entry makes the comparison fail even
        // where no frames are expected, and the break keeps the loop from running on.
        if (frame.isEmpty()) {
            frames << "(marker never came)";
            break;
        }
        frames << frame;
    }
    return frames;
}

void TestOperator::actions_data()
{
    QTest::addColumn<QString>("before");  // the status button checked beforehand
    QTest::addColumn<QString>("hostBox");  // the text of the game host box
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<QByteArray>>("toNamed");
    QTest::addColumn<QList<QByteArray>>("toUnnamed");

    const QByteArray h("10.0.0.1:27015");
    QTest::newRow("click another status")
        << "RBLooking"
        << ""
        << "click RBWaiting" << QList<QByteArray>{Waiting} << QList<QByteArray>{Waiting};
    QTest::newRow("click the checked status") << "RBLooking"
                                              << ""
                                              << "click RBLooking" << QList<QByteArray>{} << QList<QByteArray>{};
    // Starting from another status gives two Running frames, starting from Running only one: the
    // change of the status button adds its own to the one that setting the host sends anyway.
    QTest::newRow("set gamehost while looking")
        << "RBLooking" << QString(h) << "click BSetGamehost" << QList<QByteArray>{host(h), Running, Running}
        << QList<QByteArray>{Running, Running};
    QTest::newRow("set gamehost while waiting")
        << "RBWaiting" << QString(h) << "click BSetGamehost" << QList<QByteArray>{host(h), Running, Running}
        << QList<QByteArray>{Running, Running};
    QTest::newRow("set gamehost while running") << "RBRunning" << QString(h) << "click BSetGamehost"
                                                << QList<QByteArray>{host(h), Running} << QList<QByteArray>{Running};
    // An empty box is not refused: the named player gets a 'c' frame without text.
    QTest::newRow("set gamehost with an empty box")
        << "RBLooking"
        << ""
        << "click BSetGamehost" << QList<QByteArray>{host(""), Running, Running} << QList<QByteArray>{Running, Running};
    QTest::newRow("space on focused set gamehost") << "RBRunning" << QString(h) << "space BSetGamehost"
                                                   << QList<QByteArray>{host(h), Running} << QList<QByteArray>{Running};
    QTest::newRow("enter on focused set gamehost") << "RBRunning" << QString(h) << "enter BSetGamehost"
                                                   << QList<QByteArray>{host(h), Running} << QList<QByteArray>{Running};
    // The host box is filled here, yet no host frame is expected: Enter in it does not stand for a
    // click on BSetGamehost.
    QTest::newRow("enter in the game host box sends the broadcast")
        << "RBLooking" << QString(h) << "enter ENewGameServer" << QList<QByteArray>{broadcast("hi")}
        << QList<QByteArray>{broadcast("hi")};
    QTest::newRow("enter in the broadcast box")
        << "RBLooking"
        << ""
        << "enter EBMessage" << QList<QByteArray>{broadcast("hi")} << QList<QByteArray>{broadcast("hi")};
    QTest::newRow("enter on a status button")
        << "RBLooking"
        << ""
        << "enter RBLooking" << QList<QByteArray>{broadcast("hi")} << QList<QByteArray>{broadcast("hi")};
    QTest::newRow("enter in the player list")
        << "RBLooking"
        << ""
        << "enter LBClients" << QList<QByteArray>{broadcast("hi")} << QList<QByteArray>{broadcast("hi")};
    QTest::newRow("enter in a memo starts a line") << "RBLooking"
                                                   << ""
                                                   << "enter MWelcome" << QList<QByteArray>{} << QList<QByteArray>{};
}

void TestOperator::actions()
{
    QFETCH(QString, before);
    QFETCH(QString, hostBox);
    QFETCH(QString, action);
    QFETCH(QList<QByteArray>, toNamed);
    QFETCH(QList<QByteArray>, toUnnamed);

    auto *start = control<QRadioButton>(qPrintable(before));
    // Checking a button that is already checked sends nothing, and the reads below would then wait
    // for a status frame that never comes.
    if (!start->isChecked()) {
        start->setChecked(true);  // sends its status: read it away
        named->nextStartingWith(FrameClient::frameStart('g'));
        unnamed->nextStartingWith(FrameClient::frameStart('g'));
    }
    control<QLineEdit>("ENewGameServer")->setText(hostBox);
    // Gives every row a text to send, so an Enter that reaches the broadcast shows up as "hi".
    control<QLineEdit>("EBMessage")->setText("hi");

    // "click RBWaiting" splits into the verb "click" and the object name "RBWaiting". Any verb
    // other than click and space presses Return.
    const QString verb = action.section(' ', 0, 0);
    QWidget *target = window->findChild<QWidget *>(action.section(' ', 1));
    QVERIFY(target);
    if (verb == "click") {
        // A radio button reacts only on its indicator and label, so the click goes near the left
        // edge; the centre of a wide button could miss.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, target->height() / 2));
    } else {
        target->setFocus();
        QTest::keyClick(target, verb == "space" ? Qt::Key_Space : Qt::Key_Return);
    }
    sendMarker();
    QCOMPARE(framesUntilMarker(named), toNamed);
    QCOMPARE(framesUntilMarker(unnamed), toUnnamed);
}

void TestOperator::broadcastBox_data()
{
    QTest::addColumn<bool>("failingPlayer");
    QTest::addColumn<QString>("afterwards");
    QTest::newRow("sent to everybody: emptied") << false << "";
    QTest::newRow("a send failed: kept for another try") << true << "again";
}

void TestOperator::broadcastBox()
{
    QFETCH(bool, failingPlayer);
    QFETCH(QString, afterwards);
    // The peer port on the server's side equals the client's local port, which picks the unnamed
    // player out of the two.
    if (failingPlayer) {
        // The server's side of the unnamed player's connection can no longer send.
        for (const quellmark::Player *player : window->server().relay().clients().Clients)
            if (player->peerPort() == unnamed->socket.localPort())
                platform::stopSending(player->descriptor());
    }
    auto *box = control<QLineEdit>("EBMessage");
    box->setText("again");
    QTest::mouseClick(control<QPushButton>("BSend"), Qt::LeftButton);
    // Holds in both rows: a failed send to one player does not keep the message from the other.
    QCOMPARE(named->next(), broadcast("again"));
    QCOMPARE(box->text(), afterwards);
}

void TestOperator::settingsTypedKeystrokeByKeystroke()
{
    auto *memo = control<QPlainTextEdit>("MSettings");
    memo->setFocus();
    // Without this the text would go in at the start of the memo, as the "x" does in
    // otherEditsSendNothing().
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, "ab");
    const QByteArray lines("BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n");
    sendMarker();
    // Each keystroke sends the whole memo again, so "ab" gives two frames, ending in "a" and then
    // in "ab".
    const QList<QByteArray> both{FrameClient::frame('s', lines + "a"), FrameClient::frame('s', lines + "ab")};
    QCOMPARE(framesUntilMarker(named), both);
    QCOMPARE(framesUntilMarker(unnamed), both);

    QTest::keyClick(memo, Qt::Key_Return);  // a line break in the memo, sent as CR LF
    QCOMPARE(named->next(), FrameClient::frame('s', lines + "ab\r\n"));
}

void TestOperator::otherEditsSendNothing()
{
    control<QPlainTextEdit>("MWelcome")->setFocus();
    QTest::keyClicks(control<QPlainTextEdit>("MWelcome"), "x");
    QTest::keyClicks(control<QLineEdit>("ENewGameServer"), "1.2.3.4");
    sendMarker();
    QCOMPARE(framesUntilMarker(named), QList<QByteArray>{});
    // Later players are greeted with the edited texts.
    FrameClient later(window->serverPort());
    // The greeting takes the texts as they stand in the window: the typed host is in it although
    // BSetGamehost was never clicked.
    QCOMPARE(later.next(), FrameClient::frame('w', "xWelcome to this Quellmark server !\r\n"));
    QCOMPARE(later.nextStartingWith(FrameClient::frameStart('c')), host("1.2.3.4"));
}

void TestOperator::gameHostCutAtCharacter()
{
    // 253 bytes, then "é", one byte in the players' code page, which still fits.
    control<QLineEdit>("ENewGameServer")->setText(QString(253, 'a') + QChar(0xE9) + "tail");
    QTest::mouseClick(control<QPushButton>("BSetGamehost"), Qt::LeftButton);
    // Of the 258 characters in the box, 253 + 1 = 254 bytes arrive and "tail" is dropped whole.
    QCOMPARE(named->next(), host(QByteArray(253, 'a') + '\xE9'));
}

// The tests create widgets, so they need the QApplication this macro sets up.
QTEST_MAIN(TestOperator)
#include "tst_operator.moc"
