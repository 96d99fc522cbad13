// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the peace from the window, as the operator does it: Mute and Unmute and Ban
// address… in the Players list's menu, the ban dialog, and the Bans window with Lift.
#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "BanDialog.h"
#include "BansWindow.h"
#include "ContextMenu.h"
#include "EventLog.h"
#include "FrameClient.h"
#include "PlayerPanel.h"
#include "WindowUnderTest.h"

namespace {
// Plays the operator against a live window and server, with FrameClient sockets as the players,
// and checks both what the window shows and which frames reach each player. Each test gets a new
// window from init; join then brings in players one at a time, so that list rows follow the order
// of joining. Menu tests select a row first and then pick the entry. Silence is proved by
// broadcasting a marker and collecting all that arrives before it. The ban dialog's input rule is
// tested on a dialog of its own, one data row at a time.
bool linesContain(const quellmark::EventLog &log, const QString &text)
{
    return std::any_of(log.entries().begin(), log.entries().end(),
                       [&](const quellmark::LogEntry &entry) { return entry.text.contains(text); });
}
}  // namespace

class TestPeaceWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void muteFromTheMenu();
    void banAddressAndLiftIt();
    void banDialogWantsAnAddress_data();
    void banDialogWantsAnAddress();

private:
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    // A player from address (any 127.x.y.z) that has had its greeting; named unless name is empty.
    FrameClient *join(const QByteArray &name, const QString &from = QString());
    // Call it only after "marker" has been broadcast, or it runs until next() comes back empty.
    QList<QByteArray> framesUntilMarker(FrameClient *player);
    void selectRow(int row);

    // Declared before window, so that the directory is destroyed after the window that was given
    // its path.
    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
};

void TestPeaceWindow::initTestCase()
{
    qputenv("QUELLMARK_HEADLESS", "1");
}

void TestPeaceWindow::init()
{
    dumps = std::make_unique<QTemporaryDir>();
    window = std::make_unique<WindowUnderTest>(testOptions(dumps->path()));
    QVERIFY(window->start());
    window->show();
    // A failed check in init makes Qt Test skip the test function, so no test clicks into an
    // inactive window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestPeaceWindow::cleanup()
{
    window.reset();
    dumps.reset();
}

FrameClient *TestPeaceWindow::join(const QByteArray &name, const QString &from)
{
    // Taken before connecting: with Ann already listed it is 1, and the wait below is for 2.
    const int before = control<QListWidget>("LBClients")->count();
    auto *player = new FrameClient(window->serverPort(), window.get(), QStringLiteral("127.0.0.1"), from);
    player->skipGreeting();
    if (!name.isEmpty()) {
        // Only a named player is sent the list, so waiting for a 'u' frame without a name would be
        // in vain. Reading it here keeps the player's own arrival out of later frame checks.
        player->send(FrameClient::frame('n', name));
        player->nextStartingWith(FrameClient::frameStart('u'));
    }
    // On failure QTRY_COMPARE does a bare return, which a function returning a pointer cannot
    // compile. The lambda gives it a void function to leave; the failure is recorded and join
    // still returns the player.
    [&] { QTRY_COMPARE(control<QListWidget>("LBClients")->count(), before + 1); }();
    return player;
}

QList<QByteArray> TestPeaceWindow::framesUntilMarker(FrameClient *player)
{
    const QByteArray marker = FrameClient::frame('m', "marker");
    QList<QByteArray> frames;
    for (QByteArray frame = player->next(); frame != marker; frame = player->next()) {
        // An empty frame means that nothing more came. The added text makes a comparison with an
        // empty list fail instead of passing for silence.
        if (frame.isEmpty())
            return frames << "(marker never came)";
        frames << frame;
    }
    return frames;
}

void TestPeaceWindow::selectRow(int row)
{
    auto *box = control<QListWidget>("LBClients");
    // visualItemRect is in viewport coordinates, so the click must go to the viewport and not to
    // the list itself.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(row)).center());
    QCOMPARE(box->currentRow(), row);
}

void TestPeaceWindow::muteFromTheMenu()
{
    FrameClient *ann = join("Ann");
    FrameClient *troll = join("Troll");
    // Takes the list Ann was sent when Troll got its name; left unread, it would turn up in
    // framesUntilMarker below, where nothing is expected.
    ann->nextStartingWith(FrameClient::frameStart('u'));
    auto *box = control<QListWidget>("LBClients");
    selectRow(1);
    QVERIFY(pickFromContextMenu(control<QListWidget>("LBClients"), 1, "Mute"));
    // The list shows who is muted; the players' list is as before.
    QTRY_COMPARE(box->item(1)->text(), QString("Troll (127.0.0.1) \u2013 muted"));
    QCOMPARE(box->item(0)->text(), QString("Ann (127.0.0.1)"));
    QVERIFY(window->playerPanel().playerToolTip(1).contains("Muted: its lines reach only itself"));
    QCOMPARE(window->playerPanel().muteAction()->text(), QString("Unmute"));
    troll->send(FrameClient::frame('m', "spam"));
    // The very next frame is Troll's own line, so the muting itself sent Troll nothing. Having
    // waited for it also means the server has dealt with the line before the marker goes out.
    QCOMPARE(troll->next(), FrameClient::frame('m', "Troll:spam"));
    window->server().broadcast("marker");
    QCOMPARE(framesUntilMarker(ann), QList<QByteArray>());
    QVERIFY(linesContain(window->eventLog(), "chat from player #2 (muted: only it got the line): Troll:spam"));

    QVERIFY(pickFromContextMenu(control<QListWidget>("LBClients"), 1, "Unmute"));
    QTRY_COMPARE(box->item(1)->text(), QString("Troll (127.0.0.1)"));
    troll->send(FrameClient::frame('m', "sorry"));
    // Again the very next frame: "spam" is not delivered late, and lifting the mute sends Ann no
    // new list.
    QCOMPARE(ann->next(), FrameClient::frame('m', "Troll:sorry"));
}

void TestPeaceWindow::banAddressAndLiftIt()
{
    FrameClient *ann = join("Ann");
    FrameClient *troll = join("Troll", "127.0.0.5");
    ann->nextStartingWith(FrameClient::frameStart('u'));
    selectRow(1);
    QVERIFY(pickFromContextMenu(control<QListWidget>("LBClients"), 1, "Ban address\u2026"));
    QTRY_VERIFY(window->playerPanel().banDialog() && window->playerPanel().banDialog()->isVisible());
    quellmark::BanDialog *dialog = window->playerPanel().banDialog();
    QCOMPARE(dialog->addressEdit()->text(), QString("127.0.0.5"));
    QTest::keyClicks(dialog->reasonEdit(), "spamming");
    dialog->durationBox()->setCurrentIndex(2);  // 1 day
    QTest::mouseClick(dialog->banButton(), Qt::LeftButton);

    // The notice has to arrive before the connection closes, and carries both the duration chosen
    // and the reason typed.
    QCOMPARE(troll->nextStartingWith(FrameClient::frameStart('m')),
             FrameClient::frame('m', "You are banned from this server for another 1 day: spamming"));
    QVERIFY(troll->waitClosedByServer());
    QTRY_COMPARE(control<QListWidget>("LBClients")->count(), 1);
    // The ban holds for new connections too: this one is closed without having sent a name.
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
    // Column 2 holds the end of the ban, which for one day must lie in the future.
    QVERIFY(QDateTime::fromString(list->topLevelItem(0)->text(2), "yyyy-MM-dd HH:mm:ss")
            > QDateTime::currentDateTime());
    // Lift needs a selected row; the click on the row's centre is what enables it.
    QVERIFY(!bans->liftButton()->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QVERIFY(bans->liftButton()->isEnabled());
    QTest::mouseClick(bans->liftButton(), Qt::LeftButton);
    QTRY_COMPARE(list->topLevelItemCount(), 0);
    // join waits for the greeting and for one more row, here from 1 to 2, which a banned address
    // would not get.
    join("", "127.0.0.5");
}

void TestPeaceWindow::banDialogWantsAnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    // A single address, a range with a prefix length and surrounding blanks are accepted; a host
    // name is not.
    QTest::newRow("the player's address") << "127.0.0.5" << true;
    QTest::newRow("widened to a range") << "127.0.0.0/24" << true;
    QTest::newRow("blanks around it") << " 127.0.0.5 " << true;
    QTest::newRow("ipv6 range") << "2001:db8::/64" << true;
    QTest::newRow("a name") << "example.org" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPeaceWindow::banDialogWantsAnAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    quellmark::BanDialog dialog("player #1 \"Ann\"", "127.0.0.5");
    dialog.addressEdit()->clear();
    QTest::keyClicks(dialog.addressEdit(), address);
    // Button and range() must agree, so that the button can be pressed just when there is a range
    // to ban.
    QCOMPARE(dialog.banButton()->isEnabled(), accepted);
    QCOMPARE(dialog.range().has_value(), accepted);
    // Each box is named for assistive technology by its label.
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.addressEdit())->text(QAccessible::Name),
             QString("Address or range:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.reasonEdit())->text(QAccessible::Name), QString("Reason:"));
}

QTEST_MAIN(TestPeaceWindow)
#include "tst_peacewindow.moc"
