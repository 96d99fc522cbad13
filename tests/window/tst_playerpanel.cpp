// SPDX-License-Identifier: GPL-3.0-or-later
// The controls beside the player list: the count, "Disconnect" (button, context menu, Delete
// key), the tooltips that tell players apart, and the button that opens the event log.
#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>

#include "ContextMenu.h"
#include "EventLogWindow.h"
#include "FrameClient.h"
#include "PlayerPanel.h"
#include "WindowUnderTest.h"

class TestPlayerPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void countAndButtonFollowThePlayers();
    void selectionStaysWithThePlayer();
    void newControlsBesideTheList_data();
    void newControlsBesideTheList();
    void disconnectEndsExactlyThatPlayer_data();
    void disconnectEndsExactlyThatPlayer();
    void tooltipTellsPlayersApart();
    void tooltipOfAnIpv6Player();
    void longNameTooltipWraps();
    void eventLogButtonOpensAWindowThatIsNotModal();

private:
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    // A player from address (any 127.x.y.z) that has had its greeting; named unless name is empty.
    FrameClient *join(const QByteArray &name, const QString &from = QString());
    // Frames a player received up to the marker broadcast, which proves nothing else came.
    QList<QByteArray> framesUntilMarker(FrameClient *player);
    void selectRow(int row);

    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
};

namespace {
const QByteArray Marker = FrameClient::frame('m', "marker");

QByteArray list(const QByteArray &lines)
{
    return FrameClient::frame('u', lines);
}
}  // namespace

void TestPlayerPanel::initTestCase()
{
    qputenv("QUELLMARK_HEADLESS", "1");
}

void TestPlayerPanel::init()
{
    dumps = std::make_unique<QTemporaryDir>();
    window = std::make_unique<WindowUnderTest>(testOptions(dumps->path()));
    QVERIFY(window->start());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestPlayerPanel::cleanup()
{
    // The window was given the folder's path, so it is destroyed before the folder is deleted.
    window.reset();
    dumps.reset();
}

FrameClient *TestPlayerPanel::join(const QByteArray &name, const QString &from)
{
    const int before = control<QListWidget>("LBClients")->count();
    auto *player = new FrameClient(window->serverPort(), window.get(), QStringLiteral("127.0.0.1"), from);
    player->skipGreeting();
    if (!name.isEmpty()) {  // only named players get the list
        player->send(FrameClient::frame('n', name));
        player->nextStartingWith(FrameClient::frameStart('u'));
    }
    [&] { QTRY_COMPARE(control<QListWidget>("LBClients")->count(), before + 1); }();
    return player;
}

QList<QByteArray> TestPlayerPanel::framesUntilMarker(FrameClient *player)
{
    QList<QByteArray> frames;
    // Frames come in order, so whatever precedes the marker is all the player was sent before it.
    // An empty result means that nothing more came; the text added then makes the caller's
    // comparison fail instead of looping on.
    for (QByteArray frame = player->next(); frame != Marker; frame = player->next()) {
        if (frame.isEmpty()) {
            frames << "(marker never came)";
            break;
        }
        frames << frame;
    }
    return frames;
}

void TestPlayerPanel::selectRow(int row)
{
    auto *box = control<QListWidget>("LBClients");
    const QRect line = box->visualItemRect(box->item(row));
    // visualItemRect() gives viewport coordinates, so the click has to go to the viewport and not
    // to the list widget.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(box->currentRow(), row);
}

void TestPlayerPanel::countAndButtonFollowThePlayers()
{
    auto *count = control<QLabel>("LPlayerCount");
    auto *disconnect = control<QPushButton>("BDisconnect");
    QCOMPARE(count->text(), QString("0 players"));
    QVERIFY(!disconnect->isEnabled());

    FrameClient *first = join("Ann");
    QCOMPARE(count->text(), QString("1 player"));
    // A player joining must not become selected by itself, so there is nobody to disconnect yet.
    QVERIFY(!disconnect->isEnabled());
    join("Bob");
    // Unnamed players count as well.
    join("");
    QCOMPARE(count->text(), QString("3 players"));

    selectRow(0);
    QVERIFY(disconnect->isEnabled());
    // The action is checked along with the button, so the two cannot disagree about whether there
    // is someone to disconnect.
    QVERIFY(window->playerPanel().disconnectAction()->isEnabled());

    // The selected player leaves on its own: nothing is selected any more, nobody to disconnect.
    first->socket.disconnectFromHost();
    QTRY_COMPARE(count->text(), QString("2 players"));
    QTRY_VERIFY(!disconnect->isEnabled());
    QVERIFY(!window->playerPanel().disconnectAction()->isEnabled());
}

// The text of a line cannot identify a player, and neither can a row number, since rows move up
// when someone leaves. The second Ann goes from row 1 to row 0 and must take the selection along.
void TestPlayerPanel::selectionStaysWithThePlayer()
{
    // Two lines read the same; the first of them leaves while the second is selected.
    FrameClient *first = join("Ann");
    FrameClient *second = join("Ann");
    join("Bob");
    selectRow(1);
    first->socket.disconnectFromHost();
    QTRY_COMPARE(control<QLabel>("LPlayerCount")->text(), QString("2 players"));
    auto *box = control<QListWidget>("LBClients");
    QCOMPARE(box->selectedItems().size(), 1);
    QCOMPARE(box->row(box->selectedItems().first()), 0);
    // Only the port tells the two Anns apart. The line feed after it makes the whole number match,
    // so that :5123 is not found in :51234.
    QVERIFY(window->playerPanel().playerToolTip(0).contains(QString(":%1\n").arg(second->socket.localPort())));
    QTest::mouseClick(control<QPushButton>("BDisconnect"), Qt::LeftButton);
    QTRY_COMPARE(second->socket.state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(control<QListWidget>("LBClients")->count(), 1);
    // Bob being the one left shows that the button ended the selected player and not whoever took
    // over the old row.
    QVERIFY(control<QListWidget>("LBClients")->item(0)->text().startsWith("Bob"));
}

void TestPlayerPanel::newControlsBesideTheList_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("count") << "LPlayerCount"
                           << "0 players";
    QTest::newRow("disconnect") << "BDisconnect"
                                << "Disconnect";
    QTest::newRow("event log") << "BEventLog"
                               << "Event log\u2026";
    QTest::newRow("bans") << "BBans"
                          << "Bans\u2026";
}

void TestPlayerPanel::newControlsBesideTheList()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    auto *widget = window->findChild<QWidget *>(name);
    QVERIFY(widget && widget->isVisible());
    QCOMPARE(widget->parentWidget()->objectName(), QString("GBUsers"));
    // Right of the list, above the broadcast caption, inside the group, clear of every other control.
    const QRect free(193, 16, 184, 121);
    QVERIFY2(free.contains(widget->geometry()), qPrintable(name));
    // Only direct children are compared: geometry() is relative to the parent, so the rectangles
    // of deeper widgets would be in other coordinates.
    for (QWidget *other : widget->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != widget && other->isVisible())
            QVERIFY2(!other->geometry().intersects(widget->geometry()), qPrintable(other->objectName()));
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), caption);
    else
        QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), caption);
    QVERIFY(!caption.contains('&'));  // no caption of the window carries an accelerator
}

// The three ways must have the same effect, so all rows share the checks at the end of the test.
void TestPlayerPanel::disconnectEndsExactlyThatPlayer_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "button";
    QTest::newRow("delete key on the list") << "delete";
    QTest::newRow("context menu of the list") << "menu";
}

void TestPlayerPanel::disconnectEndsExactlyThatPlayer()
{
    QFETCH(QString, how);
    FrameClient *ann = join("Ann");
    FrameClient *bob = join("Bob");
    FrameClient *cy = join("Cy");
    ann->nextStartingWith(list("Ann (127.0.0.1)\r\nBob (127.0.0.1)\r\nCy (127.0.0.1)\r\n"));
    bob->nextStartingWith(list("Ann (127.0.0.1)\r\nBob (127.0.0.1)\r\nCy (127.0.0.1)\r\n"));

    selectRow(1);
    auto *box = control<QListWidget>("LBClients");
    if (how == "button") {
        QTest::mouseClick(control<QPushButton>("BDisconnect"), Qt::LeftButton);
    } else if (how == "delete") {
        QTest::keyClick(box, Qt::Key_Delete);
    } else {
        QVERIFY(pickFromContextMenu(box, 1, "Disconnect"));
    }

    QTRY_COMPARE(bob->socket.state(), QAbstractSocket::UnconnectedState);
    window->server().broadcast("marker");
    const QList<QByteArray> expected{list("Ann (127.0.0.1)\r\nCy (127.0.0.1)\r\n")};
    QCOMPARE(framesUntilMarker(ann), expected);
    QCOMPARE(framesUntilMarker(cy), expected);
    QCOMPARE(control<QLabel>("LPlayerCount")->text(), QString("2 players"));
    QCOMPARE(box->count(), 2);
    QVERIFY(window->server().players().size() == 2);
    // The operator goes on in the list, not on a neighbouring button, and with nobody selected:
    // Disconnect waits for a choice.
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->currentRow(), -1);
    QVERIFY(box->selectedItems().isEmpty());
    QVERIFY(!control<QPushButton>("BDisconnect")->isEnabled());
    QVERIFY(!window->playerPanel().disconnectAction()->isEnabled());

    // A second click or Delete right after ends nobody else.
    QTest::mouseClick(control<QPushButton>("BDisconnect"), Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Delete);
    window->server().broadcast("marker");
    QCOMPARE(framesUntilMarker(ann), QList<QByteArray>());
    QCOMPARE(framesUntilMarker(cy), QList<QByteArray>());
    QCOMPARE(window->server().players().size(), std::size_t(2));
}

void TestPlayerPanel::tooltipTellsPlayersApart()
{
    // Two players of the same name from the same address differ in port and time; the name is
    // shown whole through the code page, a control byte visibly, markup as text.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The byte FC is "ü" in the players' code page, 01 is a control byte, and the tags would turn
    // bold if they were read as markup.
    FrameClient *first = join("J\xfcrgen\x01<b>x</b>");
    FrameClient *second = join("J\xfcrgen\x01<b>x</b>");
    join("");
    quellmark::PlayerPanel &panel = window->playerPanel();
    const QString name = QString::fromUtf8("Name: \"Jürgen\\x01<b>x</b>\"\n");
    for (auto [row, player] : {std::pair{0, first}, std::pair{1, second}}) {
        const QString tip = panel.playerToolTip(row);
        QVERIFY2(tip.startsWith(name + QString("Address: 127.0.0.1:%1\n").arg(player->socket.localPort())),
                 qPrintable(tip));
        // Takes everything after the caption, so the time has to be the last thing in the text, or
        // it would not parse.
        const QDateTime connected = QDateTime::fromString(tip.section("Connected: ", 1), "yyyy-MM-dd HH:mm:ss");
        QVERIFY2(connected.isValid() && connected >= before && connected <= QDateTime::currentDateTime(),
                 qPrintable(tip));
    }
    QVERIFY(panel.playerToolTip(2).startsWith("Name: (unnamed)\nAddress: 127.0.0.1:"));
    // A row past the last player gives an empty text.
    QVERIFY(panel.playerToolTip(3).isEmpty());

    // The list shows it when the pointer rests on a line; the line's text stays as it was.
    auto *box = control<QListWidget>("LBClients");
    const QPoint at = box->visualItemRect(box->item(1)).center();
    QHelpEvent help(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QString(":%1").arg(second->socket.localPort())), qPrintable(QToolTip::text()));
    // playerToolTip() returns the name as it is, while the tooltip on screen has it escaped, so
    // the tags show as characters.
    QVERIFY(QToolTip::text().contains("&lt;b&gt;"));
    QCOMPARE(box->item(1)->text(), box->item(0)->text());
    // A tooltip left open would satisfy the isVisible() check of a later test.
    QToolTip::hideText();
}

void TestPlayerPanel::tooltipOfAnIpv6Player()
{
    // The address in brackets, so that its colons do not run into the port's.
    window.reset();
    quellmark::ServerOptions options = testOptions(dumps->path());
    options.listenAddress = "::1";
    window = std::make_unique<WindowUnderTest>(options);
    if (!window->start())
        QSKIP("this machine has no IPv6 loopback");
    FrameClient player(window->serverPort(), nullptr, QStringLiteral("::1"));
    player.skipGreeting();
    QTRY_VERIFY(!window->server().players().empty());
    const QString tip = window->playerPanel().playerToolTip(0);
    QVERIFY2(tip.contains(QStringLiteral("\nAddress: [::1]:%1\n").arg(player.socket.localPort())), qPrintable(tip));
}

void TestPlayerPanel::longNameTooltipWraps()
{
    // The 499 letters hold no space, so wrapping at words alone could not keep the lines short.
    const QByteArray name = QByteArray("Sir ") + QByteArray(499, 'a');
    join(name);
    const QString tip = window->playerPanel().playerToolTip(0);
    for (const QString &line : tip.split('\n'))
        QVERIFY2(line.size() <= 72, qPrintable(line));
    // With the line feeds removed the letters must join up again, so a break may add nothing else,
    // such as a hyphen.
    QVERIFY(QString(tip).remove('\n').contains(QString(499, 'a')));

    // On screen: a readable width, the whole name over several lines.
    auto *box = control<QListWidget>("LBClients");
    const QPoint at = box->visualItemRect(box->item(0)).center();
    QHelpEvent help(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QWidget *shown = nullptr;
    // QToolTip does not hand out its widget, so it is looked up among the top-level windows by the
    // object name Qt gives it.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == "qtooltip_label" && top->isVisible())
            shown = top;
    QVERIFY(shown);
    QVERIFY2(shown->width() < 640, qPrintable(QString::number(shown->width())));
    QToolTip::hideText();
}

// Opens the log by its button, then goes back to the main window and lets a player join. The new
// line must appear in the open log, which shows that both windows work side by side.
void TestPlayerPanel::eventLogButtonOpensAWindowThatIsNotModal()
{
    QTest::mouseClick(control<QPushButton>("BEventLog"), Qt::LeftButton);
    quellmark::EventLogWindow *log = window->playerPanel().eventLogWindow();
    QVERIFY(log);
    QTRY_VERIFY(log->isVisible());
    QVERIFY(!log->isModal());
    QVERIFY(log->isWindow());
    QCOMPARE(log->windowTitle(), QString("Quellmark - Event log"));
    // The main window still takes input while the log is open.
    QVERIFY(!QApplication::activeModalWidget());
    window->activateWindow();
    // The log window may have become the active one; a modal window would keep the main window
    // from getting this back.
    QTRY_VERIFY(window->isActiveWindow());
    FrameClient *ann = join("Ann");
    Q_UNUSED(ann);
    QTRY_VERIFY(log->view()->toPlainText().contains("named itself \"Ann\""));
    // A second click shows the same window.
    QTest::mouseClick(control<QPushButton>("BEventLog"), Qt::LeftButton);
    // The same pointer means that the second click made no new window.
    QCOMPARE(window->playerPanel().eventLogWindow(), log);
}

QTEST_MAIN(TestPlayerPanel)
#include "tst_playerpanel.moc"
