// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the operator first sees it, its keyboard, and the start-up with the port taken.
#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include "ErrorBox.h"
#include "WindowRun.h"
#include "WindowUnderTest.h"

// Checks the main window at rest, under the keyboard and through whole runs of runServer. For each
// test init starts a server and its window but leaves the window hidden; tests that need focus or
// a screen position show it themselves. The two tests of runServer drop that window first and let
// the call build its own. As runServer blocks until the run is over, they set up timers
// beforehand, which act from inside its event loop and leave their findings in local variables,
// checked after it returns. Layout, captions and the full stop rule are tables of data rows.
class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void initialState();
    void controlsWhereDesigned_data();
    void controlsWhereDesigned();
    void tabOrder();
    void escapeDoesNothing();
    void acceptsConnectionsBeforeShown();
    void portInUse();
    void closingEndsQuietly();
    void fullStopRule_data();
    void fullStopRule();

private:
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }

    // Members are destroyed in reverse order, so the directory outlives the window that was given
    // its path; cleanup keeps the same order.
    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
};

void TestWindow::init()
{
    dumps = std::make_unique<QTemporaryDir>();
    window = std::make_unique<WindowUnderTest>(testOptions(dumps->path()));
    // Started but not shown: acceptsConnectionsBeforeShown relies on the window still being hidden
    // here.
    QVERIFY(window->start());
}

void TestWindow::cleanup()
{
    window.reset();
    dumps.reset();
}

void TestWindow::initialState()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), QString("Quellmark - Server"));
    // Where designed, on a screen it fits (see the test's screen in CMakeLists.txt).
    QCOMPARE(window->pos(), QPoint(406, 30));
    QVERIFY(control<QRadioButton>("RBLooking")->isChecked());
    QVERIFY(!control<QRadioButton>("RBRunning")->isChecked());
    QVERIFY(!control<QRadioButton>("RBWaiting")->isChecked());
    QVERIFY(control<QCheckBox>("CBScan")->isChecked());
    // Ticked but disabled: the operator can see the setting but not change it, and Tab passes over
    // it.
    QVERIFY(!control<QCheckBox>("CBScan")->isEnabled());
    QVERIFY(control<QLineEdit>("ENewGameServer")->text().isEmpty());
    QVERIFY(control<QLineEdit>("EBMessage")->text().isEmpty());
    QCOMPARE(control<QListWidget>("LBClients")->count(), 0);
    QCOMPARE(control<QPlainTextEdit>("MWelcome")->toPlainText(), QString("Welcome to this Quellmark server !\n"));
    QCOMPARE(control<QPlainTextEdit>("MSettings")->toPlainText(),
             QString("BattleCom host:\nGameVoice IP:\nRogerWilco IP:\ne-Mail:\n"));
    // In a Qt dialog the default button is the one Enter presses from a line edit.
    QVERIFY(control<QPushButton>("BSend")->isDefault());
    for (const char *memo : {"MWelcome", "MSettings"}) {
        auto *edit = control<QPlainTextEdit>(memo);
        // Lines wrap at the widget's width, so no text is lost to the right although both scroll
        // bars are off.
        QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // Found by object name among the server's children, so renaming the timer fails this test. The
    // interval is in milliseconds: one tick every 3 seconds.
    auto *timer = window->server().findChild<QTimer *>("TMonitor");
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 3000);
}

void TestWindow::controlsWhereDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    // Each rectangle is left, top, width and height in the coordinates of the widget's parent, as
    // QWidget::geometry gives them. Controls with different parents may therefore have overlapping
    // numbers without overlapping on screen.
    QTest::newRow("Label1") << "Label1"
                            << "Game Host:" << QRect(208, 8, 56, 13);
    QTest::newRow("Label3") << "Label3"
                            << "Welcome message" << QRect(8, 88, 90, 13);
    QTest::newRow("Label4") << "Label4"
                            << "Additional settings (GameVoice IP, ICQ #)" << QRect(8, 176, 196, 13);
    QTest::newRow("ENewGameServer") << "ENewGameServer"
                                    << "" << QRect(208, 24, 177, 21);
    QTest::newRow("BSetGamehost") << "BSetGamehost"
                                  << "Set Gamehost" << QRect(312, 48, 75, 25);
    QTest::newRow("RGStatus") << "RGStatus"
                              << "Game Status" << QRect(8, 8, 185, 73);
    QTest::newRow("RBRunning") << "RBRunning"
                               << "Running" << QRect(16, 24, 73, 17);
    QTest::newRow("RBLooking") << "RBLooking"
                               << "Looking for new game host" << QRect(16, 56, 161, 17);
    QTest::newRow("RBWaiting") << "RBWaiting"
                               << "Waiting for players to connect" << QRect(16, 40, 169, 17);
    QTest::newRow("MWelcome") << "MWelcome"
                              << "" << QRect(8, 104, 377, 65);
    QTest::newRow("MSettings") << "MSettings"
                               << "" << QRect(8, 192, 377, 81);
    QTest::newRow("GBUsers") << "GBUsers"
                             << "Players" << QRect(8, 280, 385, 193);
    QTest::newRow("Label5") << "Label5"
                            << "Broadcast message:" << QRect(8, 144, 96, 13);
    QTest::newRow("LBClients") << "LBClients"
                               << "" << QRect(8, 16, 177, 121);
    QTest::newRow("EBMessage") << "EBMessage"
                               << "" << QRect(8, 160, 321, 21);
    QTest::newRow("BSend") << "BSend"
                           << "Send" << QRect(336, 160, 41, 25);
    QTest::newRow("CBScan") << "CBScan"
                            << "Monitor host change" << QRect(208, 80, 121, 17);
}

void TestWindow::controlsWhereDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    auto *widget = window->findChild<QWidget *>(name);
    QVERIFY(widget);
    // Stays empty for a widget that is no label, button or group box, which is why the rows for
    // edits and lists expect an empty caption.
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // Captions grow to fit their text in whatever font the system substitutes.
        QCOMPARE(widget->pos(), geometry.topLeft());
        // The designed width is a lower bound: Label1 must be at least 56 wide, and wider if its
        // text needs it. A label's height is not checked.
        QVERIFY(widget->width() >= geometry.width() && widget->width() >= label->sizeHint().width());
        shown = label->text();
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    // QAbstractButton covers push buttons, radio buttons and the check box alike.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        shown = group->title();
    QCOMPARE(shown, caption);
}

void TestWindow::tabOrder()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Fixes the starting point, so that the order does not depend on which control got the focus
    // at first.
    control<QLineEdit>("ENewGameServer")->setFocus();
    QStringList visited;
    for (int i = 0; i < 10; ++i) {
        // Noted before Tab is pressed, so ten rounds give the starting control and the nine after
        // it; where the last Tab leads is not checked.
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The disabled check box takes no focus; of the status buttons only the checked one. The
    // controls beside the list follow it; "Disconnect" is disabled while no player is selected.
    QCOMPARE(visited,
             (QStringList{"ENewGameServer", "BSetGamehost", "RBLooking", "MWelcome", "MSettings", "LBClients",
                          "BEventLog", "BBans", "EBMessage", "BSend"}));
}

void TestWindow::escapeDoesNothing()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    control<QLineEdit>("EBMessage")->setFocus();
    // Escape makes a Qt dialog reject itself, which hides it. It is sent once by way of the
    // focused edit and once straight to the window, so neither path may close it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    // A rejected dialog also has the result 0, so it is the visibility check above that would
    // notice a closed window.
    QCOMPARE(window->result(), 0);
}

void TestWindow::acceptsConnectionsBeforeShown()
{
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), window->serverPort());
    QVERIFY(client.waitForConnected(5000));
    // The system can complete a connection before the server has accepted it, so being connected
    // is not enough; the new row shows that the server took the player in.
    QTRY_COMPARE(window->findChild<QListWidget *>("LBClients")->count(), 1);
}

void TestWindow::portInUse()
{
    window.reset();
    QTcpServer running;
    // Port 0 lets the system choose a free port, which this listener then holds while runServer is
    // told to use the same one.
    QVERIFY(running.listen(QHostAddress::AnyIPv4, 0));

    QString shownText;
    QString shownCaption;
    bool windowSeen = false;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QTimer poll;
    // runServer does not return while its error box is open, so the box has to be read and closed
    // from this timer, which the box's own event loop keeps running.
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            windowSeen |= qobject_cast<TFMain *>(top) && top->isVisible();
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Copied before accept, since the box cannot be counted on to exist once runServer has
            // returned.
            shownText = box->text();
            shownCaption = box->windowTitle();
            shownIcon = box->icon();
            box->accept();
        }
    });
    // Every 20 ms, so that a main window showing up beside or before the box is noticed as well.
    poll.start(20);
    QTimer::singleShot(10000, [] {  // never hang the suite on a box that did not come
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });

    // A start that fails still returns 0; the failure shows only in the box.
    QCOMPARE(quellmark::runServer(testOptions(dumps->path(), running.serverPort())), 0);
#ifdef Q_OS_WIN
    // The system's own words for WSAEADDRINUSE, whatever its language.
    QVERIFY2(QRegularExpression(QStringLiteral("^Windows-Socket-Fehler: [^\\n]+ \\(10048\\), auf API 'bind'$"))
                 .match(shownText)
                 .hasMatch(),
             qPrintable(shownText));
#else
    // 98 is EADDRINUSE on Linux, with the system's text for it in front.
    QVERIFY2(shownText.startsWith("Windows-Socket-Fehler: Address already in use (98), auf API 'bind'"),
             qPrintable(shownText));
#endif
    QVERIFY(shownText.endsWith("'"));  // no full stop after the apostrophe
    QCOMPARE(shownCaption, QString("Quellmark Server"));
    QCOMPARE(shownIcon, QMessageBox::Critical);
    // The operator gets the box alone, with no main window that has no server behind it.
    QVERIFY(!windowSeen);
    QVERIFY(running.isListening());
}

void TestWindow::closingEndsQuietly()
{
    window.reset();
    QTcpSocket player;
    bool windowShown = false;
    bool playerListed = false;
    // A check that fails inside the run must still end it: the run ends when its window
    // closes, or at the latest when this guard ends the loop.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] { QApplication::exit(0); });
    guard.start(15000);
    // Queued before the run and carried out once its event loop turns, by which time the window
    // must be visible. If none is, the loop is ended at once and windowShown stays false.
    QTimer::singleShot(0, this, [&] {
        TFMain *running = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<TFMain *>(top); candidate && candidate->isVisible())
                running = candidate;
        if (!running) {
            QApplication::exit(0);
            return;
        }
        windowShown = true;
        player.connectToHost(QStringLiteral("127.0.0.1"), running->serverPort());
        // Two waits of up to 5 seconds each. waitForConnected needs no event loop, as the system
        // completes the connection to a listening port; qWaitFor then keeps events going, so that
        // the server in this same thread can accept the player, list it and greet it.
        playerListed =
            player.waitForConnected(5000)
            && QTest::qWaitFor(
                [&] {
                    return running->findChild<QListWidget *>("LBClients")->count() == 1 && player.bytesAvailable() > 0;
                },
                5000);
        running->close();  // asks nothing
    });
    // Both emergency exits also end with 0, so this result alone does not show a normal run; the
    // two flags below do.
    QCOMPARE(quellmark::runServer(testOptions(dumps->path())), 0);
    guard.stop();
    QVERIFY(windowShown);
    QVERIFY(playerListed);
    // The player's connection was closed, and nothing but the greeting was ever sent.
    QTRY_VERIFY(player.state() == QAbstractSocket::UnconnectedState || player.waitForDisconnected(100));
    // What was received stays readable after the disconnect. The greeting holds four NUL bytes, so
    // another frame ending in NUL, such as a notice on closing, would make it five.
    QCOMPARE(player.readAll().count('\0'), 4);
}

void TestWindow::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Of these rows only this one gains a full stop; its text ends in the digit 4.
    QTest::newRow("letter") << "Asynchroner Socket-Fehler 10054"
                            << "Asynchroner Socket-Fehler 10054.";
    QTest::newRow("already a full stop") << "Done."
                                         << "Done.";
    // The ending of the port-in-use message, which portInUse checks in the box itself.
    QTest::newRow("apostrophe") << "auf API 'bind'"
                                << "auf API 'bind'";
    QTest::newRow("closing parenthesis") << "(98)"
                                         << "(98)";
    // Nothing in, nothing out: an empty message must not turn into a lone full stop.
    QTest::newRow("empty") << ""
                           << "";
}

void TestWindow::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(quellmark::withFullStop(message), shown);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
