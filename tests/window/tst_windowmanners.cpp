// SPDX-License-Identifier: GPL-3.0-or-later
// A window that never surprises its operator: it opens on the screen, every input is named for
// assistive technology and its own windows are windows, the warning tooltips leave the buttons
// free, a right-to-left override in a name cannot turn the address, the event log follows
// after a long line, the cut marker stays in its memo's corner, and closing it is logged.
#include <QtTest>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

#include "CutWarning.h"
#include "EventLog.h"
#include "EventLogWindow.h"
#include "FrameClient.h"
#include "PlayerPanel.h"
#include "ScreenPlacement.h"
#include "TipPlacement.h"
#include "WindowUnderTest.h"

// Makes the type of the "buttons" column known to Qt's type system for QTest::addColumn and
// QFETCH. The macro has to stand at global scope, ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(QList<QRect>)

class TestWindowManners : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensInsideTheScreen();
    void placedInside_data();
    void placedInside();
    void accessibleNames_data();
    void accessibleNames();
    void ownWindowsAreWindows();
    void warningTipClearOfButtons_data();
    void warningTipClearOfButtons();
    void tipPosition_data();
    void tipPosition();
    void rightToLeftNameLeavesTheAddressReadable();
    void logFollowsAfterALongLine();
    void cutMarkerStaysInTheCorner_data();
    void cutMarkerStaysInTheCorner();
    void closingLogsALine();

private:
    // Looks through all the window's descendants for one with this object name that is also a T;
    // nullptr when none is both.
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    // Opens the window, apart from init(), so that a test can choose the players' code page first
    // and the tests of pure geometry, placedInside() and tipPosition(), open no window at all.
    void start(const QString &codePage = QStringLiteral("windows-1252"));

    // Declared before the window, which is given this folder's path, so that the folder outlives
    // it in destruction too.
    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
};

namespace {

// The tooltip on screen, or nullptr.
QWidget *shownTip()
{
    // Qt's tooltip is a private top-level label, so it has to be found by the object name Qt gives
    // it. A hidden one can linger in the list, hence the check for visibility.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == "qtooltip_label" && top->isVisible())
            return top;
    return nullptr;
}

// A line of the log window without the time it starts with ("yyyy-MM-dd HH:mm:ss ").
QString blockText(const QTextBlock &block)
{
    // The date takes 10 characters, the time 8, and the blanks after each make 20. A change of the
    // log's time format has to be followed here.
    return block.text().mid(20);
}

// In screen coordinates, so that rectangles of widgets in different windows, such as a button and
// the tooltip, can be compared.
QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

void TestWindowManners::initTestCase()
{
    qputenv("QUELLMARK_HEADLESS", "1");
}

void TestWindowManners::init()
{
    // QtTest runs init() before every test and every data row, so each gets an empty dump folder
    // of its own.
    dumps = std::make_unique<QTemporaryDir>();
}

void TestWindowManners::start(const QString &codePage)
{
    // The result of named() is dereferenced unchecked: codePage has to be a name it knows.
    quellmark::ServerOptions options(*quellmark::PlayersCodePage::named(codePage));
    // Port 0 lets the system pick a free port, so runs side by side do not collide; a test that
    // connects asks serverPort() for the number.
    options.port = 0;
    options.dumpDirectory = dumps->path();
    window = std::make_unique<WindowUnderTest>(options);
    QVERIFY(window->start());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestWindowManners::cleanup()
{
    // The tooltip belongs to the application and could still be on screen when the next row looks
    // for its own.
    QToolTip::hideText();
    window.reset();
    dumps.reset();
}

void TestWindowManners::opensInsideTheScreen()
{
    start();
    const QRect available = window->screen()->availableGeometry();
    const QRect designed(QPoint(406, 30), window->frameGeometry().size());
    // The screen of the run decides which rule is checked. A frame of 415 by 511, for instance,
    // fits at its designed place when the available area covers x 406 to 820 and y 30 to 540; then
    // the window must not have been moved at all.
    if (available.contains(designed)) {
        QCOMPARE(window->pos(), QPoint(406, 30));
    } else {
        // Scaled by 2, the designed place lies past the screen's right edge: the window moves
        // in just enough, and the buttons at its right are on the screen.
        QTRY_VERIFY(available.contains(window->frameGeometry()));
        // Equal right edges show that the window moved no further left than it had to.
        QCOMPARE(window->frameGeometry().right(), available.right());
    }
    for (const char *button : {"BSetGamehost", "BSend"})
        QVERIFY2(available.contains(globalRect(control<QWidget>(button))), button);
}

void TestWindowManners::placedInside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 1280, 1024);
    QTest::newRow("fits where it is") << QRect(406, 30, 415, 511) << screen << QPoint(406, 30);
    // Both directions are corrected: x becomes 640 - 415 = 225 and y becomes 512 - 511 = 1.
    QTest::newRow("past the right edge") << QRect(406, 30, 415, 511) << QRect(0, 0, 640, 512) << QPoint(225, 1);
    QTest::newRow("past the bottom") << QRect(406, 800, 415, 511) << screen << QPoint(406, 513);
    QTest::newRow("left of the screen") << QRect(-50, 30, 415, 511) << screen << QPoint(0, 30);
    // With no place that fits, the top left corner wins over the bottom right one, which keeps the
    // title bar within reach.
    QTest::newRow("larger than the screen keeps its corner")
        << QRect(406, 30, 800, 900) << QRect(0, 0, 400, 400) << QPoint(0, 0);
    QTest::newRow("panel at the top") << QRect(406, 0, 415, 511) << QRect(0, 24, 1280, 1000) << QPoint(406, 24);
    // The area's own origin counts: 1280 + 800 - 415 = 1665. A calculation from the width alone
    // would put the window on the first screen.
    QTest::newRow("second screen to the right")
        << QRect(1700, 30, 415, 511) << QRect(1280, 0, 800, 600) << QPoint(1665, 30);
}

void TestWindowManners::placedInside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(quellmark::placedInside(frame, available), placed);
}

void TestWindowManners::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("announced");
    QTest::newRow("game host") << "ENewGameServer"
                               << "Game Host:";
    QTest::newRow("welcome") << "MWelcome"
                             << "Welcome message";
    QTest::newRow("settings") << "MSettings"
                              << "Additional settings (GameVoice IP, ICQ #)";
    QTest::newRow("players") << "LBClients"
                             << "Players";
    QTest::newRow("broadcast, not the group's caption") << "EBMessage"
                                                        << "Broadcast message:";
}

void TestWindowManners::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, announced);
    start();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window->findChild<QWidget *>(name));
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), announced);
}

void TestWindowManners::ownWindowsAreWindows()
{
    start();
    window->playerPanel().showEventLog();
    window->playerPanel().showBans();
    // The two windows are of different classes, and a braced list in a range-for needs a single
    // type, hence the casts.
    for (QWidget *own : {static_cast<QWidget *>(window->playerPanel().eventLogWindow()),
                         static_cast<QWidget *>(window->playerPanel().bansWindow())}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(own);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), own->windowTitle());
    }
    QCOMPARE(
        QAccessible::queryAccessibleInterface(window->playerPanel().eventLogWindow()->view())->text(QAccessible::Name),
        QString("Event log"));
}

void TestWindowManners::warningTipClearOfButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Windows-1252 has no Ł and no ź, so this short text brings up the warning for its characters,
    // not for its length.
    QTest::newRow("game host with characters windows-1252 lacks")
        << "ENewGameServer" << QString::fromUtf8("Łódź-gra.pl:27960");
    QTest::newRow("broadcast that is cut") << "EBMessage" << QString(300, 'b');
    // 1100 bytes are more than the 1021 that cutMarkerStaysInTheCorner() expects either memo's
    // marker to give as the limit.
    QTest::newRow("settings that are cut") << "MSettings" << QString(1100, 's');
    QTest::newRow("welcome that is cut") << "MWelcome" << QString(1100, 'w');
}

void TestWindowManners::warningTipClearOfButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    start();
    QWidget *edit = window->findChild<QWidget *>(name);
    QWidget *target = edit;
    if (auto *line = qobject_cast<QLineEdit *>(edit)) {
        line->setText(text);
    } else {
        qobject_cast<QPlainTextEdit *>(edit)->setPlainText(text);
        // In a scroll area the pointer is over the viewport, so that is where Qt delivers the
        // tooltip event, though the tooltip's text is set on the memo itself.
        target = qobject_cast<QPlainTextEdit *>(edit)->viewport();
    }
    QVERIFY(!edit->toolTip().isEmpty());
    // The pointer rests near the box's lower right corner, where a tooltip put below it would
    // lie over the button beside or under the box.
    const QPoint at = target->rect().bottomRight() - QPoint(4, 3);
    // Sent by hand in place of a real hover, so the test depends neither on the pointer nor on the
    // tooltip delay.
    QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &help);
    QTRY_VERIFY(shownTip());
    QCOMPARE(QToolTip::text(), edit->toolTip());
    const QRect tip = globalRect(shownTip());
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisible())
            QVERIFY2(!globalRect(button).intersects(tip), qPrintable(button->objectName()));
}

void TestWindowManners::tipPosition_data()
{
    QTest::addColumn<QRect>("control");
    QTest::addColumn<QList<QRect>>("buttons");
    QTest::addColumn<QPoint>("placed");
    const QRect box(600, 100, 177, 21);
    const QSize tip(300, 30);
    Q_UNUSED(tip);
    // The expected places hold for the 300 by 30 tip and the 1280 by 1024 screen that
    // tipPosition() passes, with a gap of 2 pixels. Above is tried first: 100 - 30 - 2 = 68.
    QTest::newRow("above the box") << box << QList<QRect>{QRect(704, 124, 75, 25)} << QPoint(600, 68);
    // Above would start at 10 - 30 - 2 = -22, off the screen; below starts at 10 + 21 + 2 = 33.
    QTest::newRow("below when above is off screen") << QRect(600, 10, 177, 21) << QList<QRect>{} << QPoint(600, 33);
    // The tip below would cover y 33 to 62 and hit the button at y 40, so it goes to the right:
    // 600 + 177 + 2 = 779, level with the box.
    QTest::newRow("right when below covers a button")
        << QRect(600, 10, 177, 21) << QList<QRect>{QRect(700, 40, 75, 25)} << QPoint(779, 10);
    // The third button blocks the right side as well. With above, below and right all covered, the
    // tip falls back to the place above.
    QTest::newRow("above when above covers a button and below too")
        << box << QList<QRect>{QRect(600, 80, 20, 10), QRect(600, 125, 20, 10), QRect(780, 100, 20, 10)}
        << QPoint(600, 68);
}

void TestWindowManners::tipPosition()
{
    QFETCH(QRect, control);
    QFETCH(QList<QRect>, buttons);
    QFETCH(QPoint, placed);
    QCOMPARE(quellmark::tipPosition(control, QSize(300, 30), QRect(0, 0, 1280, 1024), buttons), placed);
}

void TestWindowManners::rightToLeftNameLeavesTheAddressReadable()
{
    // The name's first three bytes are one character, U+202E, in UTF-8; in windows-1252 they would
    // be three ordinary ones and nothing would turn.
    start(QStringLiteral("utf-8"));
    FrameClient player(window->serverPort());
    player.skipGreeting();
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the A
    // and d of "Admin" would become part of \xae.
    player.send(FrameClient::frame('n',
                                   "\xe2\x80\xae"
                                   "Admin"));
    auto *list = control<QListWidget>("LBClients");
    QTRY_VERIFY(list->count() == 1 && list->item(0)->text().contains("Admin"));
    // Laid out as the list lays out its lines (left to right), the address reads left to right
    // after the name: each of its characters right of the one before.
    const QString line = list->item(0)->text();
    QTextLayout layout(line, list->font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine laid = layout.createLine();
    layout.endLayout();
    const int address = int(line.indexOf("(127.0.0.1)"));
    QVERIFY(address > 0);
    for (int i = address; i < address + 10; ++i)
        QVERIFY2(laid.cursorToX(i) < laid.cursorToX(i + 1), qPrintable(QString("at %1 of %2").arg(i).arg(line)));
    QVERIFY(laid.cursorToX(line.indexOf("Admin")) < laid.cursorToX(address));
    // The tooltip and the log say the same.
    QVERIFY(window->playerPanel().playerToolTip(0).contains("\"\u2068\u202eAdmin\u2069\""));
    QVERIFY(window->eventLog().entries().back().text.contains("named itself \"\u2068\u202eAdmin\u2069\""));
}

void TestWindowManners::logFollowsAfterALongLine()
{
    start();
    window->playerPanel().showEventLog();
    quellmark::EventLogWindow *shown = window->playerPanel().eventLogWindow();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // Enough lines to overflow the view, so that following the end means scrolling.
    for (int i = 0; i < 100; ++i)
        window->eventLog().append(quellmark::LogLevel::Info, QString("line %1").arg(i));
    QScrollBar *bar = shown->view()->verticalScrollBar();
    QVERIFY(!shown->view()->horizontalScrollBar()->isVisible());
    // A line too long for the view brings in the horizontal scroll bar, which shortens the view:
    // the view still follows, also the lines after it.
    window->eventLog().append(quellmark::LogLevel::Info, QString(2000, 'L'));
    QTRY_VERIFY(shown->view()->horizontalScrollBar()->isVisible());
    for (int i = 0; i < 16; ++i)
        window->eventLog().append(quellmark::LogLevel::Info, QString("after %1").arg(i));
    QTRY_COMPARE(bar->value(), bar->maximum());
    const QPoint bottom(4, shown->view()->viewport()->height() - 4);
    // The scroll bar at its maximum is not proof enough: the line actually found at the view's
    // lower edge has to be the last one appended. Both checks retry because the view may settle in
    // the event loop.
    QTRY_COMPARE(blockText(shown->view()->cursorForPosition(bottom).block()), QString("after 15"));

    // Scrolled up, it stays where the operator reads.
    bar->setValue(5);
    // Longer than the line before, so the horizontal range grows again; neither this nor the short
    // line after it may move a reader who is away from the end.
    window->eventLog().append(quellmark::LogLevel::Info, QString(3000, 'M'));
    window->eventLog().append(quellmark::LogLevel::Info, "while reading");
    QCOMPARE(bar->value(), 5);
}

void TestWindowManners::cutMarkerStaysInTheCorner_data()
{
    QTest::addColumn<QString>("memo");
    QTest::newRow("settings") << "MSettings";
    QTest::newRow("welcome") << "MWelcome";
}

void TestWindowManners::cutMarkerStaysInTheCorner()
{
    // A paste of 2000 characters scrolls the memo to its end, where the cursor is; the count
    // stays in the corner of the text area, whatever the scroll.
    QFETCH(QString, memo);
    start();
    auto *edit = control<QPlainTextEdit>(memo.toLatin1().constData());
    edit->setFocus();
    edit->selectAll();
    // Inserted at the cursor over the selected old text, as a paste is, so the cursor ends up
    // behind it and the memo scrolls. 41 characters times 48 are the 1968 bytes the marker names,
    // one byte each in windows-1252.
    edit->insertPlainText(QString("Voice server 1: voice1.example.org:27015 ").repeated(48));
    edit->ensureCursorVisible();
    QLabel *marker = quellmark::CutWarning::cutMarker(edit);
    QVERIFY(marker);
    QTRY_VERIFY(marker->isVisible());
    QVERIFY(edit->verticalScrollBar()->value() > 0);
    // The viewport leaves out the scroll bars, so the marker may not lie over them.
    const QRect corner = edit->viewport()->geometry();
    QCOMPARE(marker->geometry().bottomRight(), corner.bottomRight());
    // isVisible() stays true for a widget that others cover; a region that is not empty shows that
    // some of the marker can be seen.
    QVERIFY(!marker->visibleRegion().isEmpty());
    for (const int value : {0, edit->verticalScrollBar()->maximum() / 2, edit->verticalScrollBar()->maximum()}) {
        edit->verticalScrollBar()->setValue(value);
        QCOMPARE(marker->geometry().bottomRight(), corner.bottomRight());
    }
    QCOMPARE(marker->text(), QString("1021 of 1968 bytes"));
}

void TestWindowManners::closingLogsALine()
{
    start();
    window->close();
    // The closed window object still exists here, so its log can be read. Being the last entry,
    // the line also shows that nothing was logged after it.
    QVERIFY(window->eventLog().entries().back().text.endsWith("window closed: closing every connection and ending"));
}

QTEST_MAIN(TestWindowManners)
#include "tst_windowmanners.moc"
