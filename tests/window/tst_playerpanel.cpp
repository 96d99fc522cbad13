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

#include <QAccessible>
#include <QComboBox>
#include <QTreeWidget>

#include "BanDialog.h"
#include "BansWindow.h"
#include "EventLog.h"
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
    void longNameTooltipWraps();
    void eventLogButtonOpensAWindowThatIsNotModal();
    void muteFromTheMenu();
    void banAddressAndLiftIt();
    void banDialogWantsAnAddress_data();
    void banDialogWantsAnAddress();

private:
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    // A player from address (any 127.x.y.z) that has had its greeting; named unless name is empty.
    FrameClient *join(const QByteArray &name, const QString &from = QString());
    // Opens the list's context menu on row and picks the item of that text, as the operator
    // would; false when the menu had no such item enabled.
    bool pickFromContextMenu(int row, const QString &text);
    // Frames a player received up to the marker broadcast, which proves nothing else came.
    QList<QByteArray> framesUntilMarker(FrameClient *player);
    void selectRow(int row);

    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
};

namespace {
const QByteArray Marker = FrameClient::frame('m', "marker");
bool linesContain(const quellmark::EventLog &log, const QString &text)
{
    return std::any_of(log.entries().begin(), log.entries().end(),
                       [&](const quellmark::LogEntry &entry) { return entry.text.contains(text); });
}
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
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(box->currentRow(), row);
}

bool TestPlayerPanel::pickFromContextMenu(int row, const QString &text)
{
    // The menu runs its own loop; the item is picked in it once it is up.
    bool picked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (action->text() == text && action->isEnabled() && !picked) {
                    picked = true;
                    menu->close();
                    action->trigger();
                }
            menu->close();
        }
    });
    poll.start(20);
    QTimer guard;  // never hang on a menu that stays
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    guard.start(10000);
    auto *box = control<QListWidget>("LBClients");
    const QPoint at = box->visualItemRect(box->item(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &event);
    return QTest::qWaitFor([&] { return picked; }, 2000);
}

void TestPlayerPanel::countAndButtonFollowThePlayers()
{
    auto *count = control<QLabel>("LPlayerCount");
    auto *disconnect = control<QPushButton>("BDisconnect");
    QCOMPARE(count->text(), QString("0 players"));
    QVERIFY(!disconnect->isEnabled());

    FrameClient *first = join("Ann");
    QCOMPARE(count->text(), QString("1 player"));
    QVERIFY(!disconnect->isEnabled());
    join("Bob");
    join("");
    QCOMPARE(count->text(), QString("3 players"));

    selectRow(0);
    QVERIFY(disconnect->isEnabled());
    QVERIFY(window->playerPanel().disconnectAction()->isEnabled());

    // The selected player leaves on its own: nothing is selected any more, nobody to disconnect.
    first->socket.disconnectFromHost();
    QTRY_COMPARE(count->text(), QString("2 players"));
    QTRY_VERIFY(!disconnect->isEnabled());
    QVERIFY(!window->playerPanel().disconnectAction()->isEnabled());
}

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
    QVERIFY(window->playerPanel().playerToolTip(0).contains(QString(":%1\n").arg(second->socket.localPort())));
    QTest::mouseClick(control<QPushButton>("BDisconnect"), Qt::LeftButton);
    QTRY_COMPARE(second->socket.state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(control<QListWidget>("LBClients")->count(), 1);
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
    for (QWidget *other : widget->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != widget && other->isVisible())
            QVERIFY2(!other->geometry().intersects(widget->geometry()), qPrintable(other->objectName()));
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), caption);
    else
        QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), caption);
    QVERIFY(!caption.contains('&'));  // no caption of the window carries an accelerator
}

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
        QVERIFY(pickFromContextMenu(1, "Disconnect"));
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
    FrameClient *first = join("J\xfcrgen\x01<b>x</b>");
    FrameClient *second = join("J\xfcrgen\x01<b>x</b>");
    join("");
    quellmark::PlayerPanel &panel = window->playerPanel();
    const QString name = QString::fromUtf8("Name: \"Jürgen\\x01<b>x</b>\"\n");
    for (auto [row, player] : {std::pair{0, first}, std::pair{1, second}}) {
        const QString tip = panel.playerToolTip(row);
        QVERIFY2(tip.startsWith(name + QString("Address: 127.0.0.1:%1\n").arg(player->socket.localPort())),
                 qPrintable(tip));
        const QDateTime connected = QDateTime::fromString(tip.section("Connected: ", 1), "yyyy-MM-dd HH:mm:ss");
        QVERIFY2(connected.isValid() && connected >= before && connected <= QDateTime::currentDateTime(),
                 qPrintable(tip));
    }
    QVERIFY(panel.playerToolTip(2).startsWith("Name: (unnamed)\nAddress: 127.0.0.1:"));
    QVERIFY(panel.playerToolTip(3).isEmpty());

    // The list shows it when the pointer rests on a line; the line's text stays as it was.
    auto *box = control<QListWidget>("LBClients");
    const QPoint at = box->visualItemRect(box->item(1)).center();
    QHelpEvent help(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QString(":%1").arg(second->socket.localPort())), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().contains("&lt;b&gt;"));
    QCOMPARE(box->item(1)->text(), box->item(0)->text());
    QToolTip::hideText();
}

void TestPlayerPanel::longNameTooltipWraps()
{
    const QByteArray name = QByteArray("Sir ") + QByteArray(499, 'a');
    join(name);
    const QString tip = window->playerPanel().playerToolTip(0);
    for (const QString &line : tip.split('\n'))
        QVERIFY2(line.size() <= 72, qPrintable(line));
    QVERIFY(QString(tip).remove('\n').contains(QString(499, 'a')));

    // On screen: a readable width, the whole name over several lines.
    auto *box = control<QListWidget>("LBClients");
    const QPoint at = box->visualItemRect(box->item(0)).center();
    QHelpEvent help(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QWidget *shown = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == "qtooltip_label" && top->isVisible())
            shown = top;
    QVERIFY(shown);
    QVERIFY2(shown->width() < 640, qPrintable(QString::number(shown->width())));
    QToolTip::hideText();
}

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
    QTRY_VERIFY(window->isActiveWindow());
    FrameClient *ann = join("Ann");
    Q_UNUSED(ann);
    QTRY_VERIFY(log->view()->toPlainText().contains("named itself \"Ann\""));
    // A second click shows the same window.
    QTest::mouseClick(control<QPushButton>("BEventLog"), Qt::LeftButton);
    QCOMPARE(window->playerPanel().eventLogWindow(), log);
}

void TestPlayerPanel::muteFromTheMenu()
{
    FrameClient *ann = join("Ann");
    FrameClient *troll = join("Troll");
    ann->nextStartingWith(FrameClient::frameStart('u'));
    auto *box = control<QListWidget>("LBClients");
    selectRow(1);
    QVERIFY(pickFromContextMenu(1, "Mute"));
    // The list shows who is muted; the players' list is as before.
    QTRY_COMPARE(box->item(1)->text(), QString("Troll (127.0.0.1) \u2013 muted"));
    QCOMPARE(box->item(0)->text(), QString("Ann (127.0.0.1)"));
    QVERIFY(window->playerPanel().playerToolTip(1).contains("Muted: its lines reach only itself"));
    QCOMPARE(window->playerPanel().muteAction()->text(), QString("Unmute"));
    troll->send(FrameClient::frame('m', "spam"));
    QCOMPARE(troll->next(), FrameClient::frame('m', "Troll:spam"));
    window->server().broadcast("marker");
    QCOMPARE(framesUntilMarker(ann), QList<QByteArray>());
    QVERIFY(linesContain(window->eventLog(), "chat from player #2 (muted: only it got the line): Troll:spam"));

    QVERIFY(pickFromContextMenu(1, "Unmute"));
    QTRY_COMPARE(box->item(1)->text(), QString("Troll (127.0.0.1)"));
    troll->send(FrameClient::frame('m', "sorry"));
    QCOMPARE(ann->next(), FrameClient::frame('m', "Troll:sorry"));
}

void TestPlayerPanel::banAddressAndLiftIt()
{
    FrameClient *ann = join("Ann");
    FrameClient *troll = join("Troll", "127.0.0.5");
    ann->nextStartingWith(FrameClient::frameStart('u'));
    selectRow(1);
    QVERIFY(pickFromContextMenu(1, "Ban address\u2026"));
    QTRY_VERIFY(window->playerPanel().banDialog() && window->playerPanel().banDialog()->isVisible());
    quellmark::BanDialog *dialog = window->playerPanel().banDialog();
    QCOMPARE(dialog->addressEdit()->text(), QString("127.0.0.5"));
    QTest::keyClicks(dialog->reasonEdit(), "spamming");
    dialog->durationBox()->setCurrentIndex(2);  // 1 day
    QTest::mouseClick(dialog->banButton(), Qt::LeftButton);

    QCOMPARE(troll->nextStartingWith(FrameClient::frameStart('m')),
             FrameClient::frame('m', "You are banned from this server for another 1 day: spamming"));
    QVERIFY(troll->waitClosedByServer());
    QTRY_COMPARE(control<QListWidget>("LBClients")->count(), 1);
    FrameClient again(window->serverPort(), nullptr, "127.0.0.1", "127.0.0.5");
    QVERIFY(again.waitClosedByServer());

    // The Bans window lists it; Lift lifts it.
    QTest::mouseClick(control<QPushButton>("BBans"), Qt::LeftButton);
    quellmark::BansWindow *bans = window->playerPanel().bansWindow();
    QVERIFY(bans);
    QTRY_VERIFY(bans->isVisible());
    QVERIFY(!bans->isModal());
    QCOMPARE(bans->windowTitle(), QString("Quellmark - Bans"));
    QTreeWidget *list = bans->list();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("127.0.0.5"));
    QCOMPARE(list->topLevelItem(0)->text(3), QString("spamming"));
    QCOMPARE(list->topLevelItem(0)->text(4), QString("the operator"));
    QVERIFY(QDateTime::fromString(list->topLevelItem(0)->text(2), "yyyy-MM-dd HH:mm:ss")
            > QDateTime::currentDateTime());
    QVERIFY(!bans->liftButton()->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QVERIFY(bans->liftButton()->isEnabled());
    QTest::mouseClick(bans->liftButton(), Qt::LeftButton);
    QTRY_COMPARE(list->topLevelItemCount(), 0);
    join("", "127.0.0.5");
}

void TestPlayerPanel::banDialogWantsAnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the player's address") << "127.0.0.5" << true;
    QTest::newRow("widened to a range") << "127.0.0.0/24" << true;
    QTest::newRow("blanks around it") << " 127.0.0.5 " << true;
    QTest::newRow("ipv6 range") << "2001:db8::/64" << true;
    QTest::newRow("a name") << "example.org" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPlayerPanel::banDialogWantsAnAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    quellmark::BanDialog dialog("player #1 \"Ann\"", "127.0.0.5");
    dialog.addressEdit()->clear();
    QTest::keyClicks(dialog.addressEdit(), address);
    QCOMPARE(dialog.banButton()->isEnabled(), accepted);
    QCOMPARE(dialog.range().has_value(), accepted);
    // Each box is named for assistive technology by its label.
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.addressEdit())->text(QAccessible::Name),
             QString("Address or range:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.reasonEdit())->text(QAccessible::Name), QString("Reason:"));
}

QTEST_MAIN(TestPlayerPanel)
#include "tst_playerpanel.moc"
