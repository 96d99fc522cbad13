// SPDX-License-Identifier: GPL-3.0-or-later
// How the window looks: its icon, group box frames that leave the controls over them clear,
// a visible focus on every control that takes it, and one look and one font for the window, the
// controls added to it, the log window, menus and tooltips.
#include <QtTest>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>

#include "ErrorGathering.h"
#include "EventLogWindow.h"
#include "PlayerPanel.h"
#include "WindowUnderTest.h"

class TestWindowLook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void programIcon();
    void controlsClearOfFrames_data();
    void controlsClearOfFrames();
    void focusShows_data();
    void focusShows();
    void oneLookForEverything();

private:
    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
};

void TestWindowLook::init()
{
    dumps = std::make_unique<QTemporaryDir>();
    window = std::make_unique<WindowUnderTest>(testOptions(dumps->path()));
    QVERIFY(window->start());
}

void TestWindowLook::cleanup()
{
    window.reset();
    dumps.reset();
}

void TestWindowLook::programIcon()
{
    for (const QIcon &icon : {window->windowIcon(), QApplication::windowIcon()}) {
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        // A real picture, not a blank square: the corner and the middle differ.
        QVERIFY(image.pixel(16, 16) != image.pixel(0, 0));
    }
}

// The style's own idea of a group box's parts, from the same option QGroupBox paints with.
static QRect groupBoxPart(const QGroupBox *box, QStyle::SubControl part)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, part, box);
}

void TestWindowLook::controlsClearOfFrames_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("controls");
    // The status buttons are the window's children lying over the frame; the player controls
    // are the frame's own children.
    QTest::newRow("Game Status") << "RGStatus" << QStringList{"RBRunning", "RBWaiting", "RBLooking"};
    QTest::newRow("Players") << "GBUsers" << QStringList{"LBClients", "Label5", "EBMessage", "BSend"};
}

void TestWindowLook::controlsClearOfFrames()
{
    QFETCH(QString, box);
    QFETCH(QStringList, controls);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *group = window->findChild<QGroupBox *>(box);
    QVERIFY(group);
    const QRect contents = groupBoxPart(group, QStyle::SC_GroupBoxContents);
    const QRect frame = groupBoxPart(group, QStyle::SC_GroupBoxFrame);
    const QRect label = groupBoxPart(group, QStyle::SC_GroupBoxLabel);
    // The caption sits on the frame's top line, as the controls' designed places assume.
    QVERIFY2(frame.top() > label.top() && frame.top() < label.bottom(), qPrintable(box));
    QCOMPARE(group->contentsRect(), contents);
    for (const QString &name : controls) {
        auto *control = window->findChild<QWidget *>(name);
        QVERIFY(control);
        const QPoint inWindow = control->mapTo(window.get(), QPoint(0, 0));
        const QRect placed(group->mapFrom(window.get(), inWindow), control->size());
        QVERIFY2(contents.contains(placed), qPrintable(name));
        QVERIFY2(placed.top() > frame.top() && !placed.intersects(label), qPrintable(name));
    }
}

void TestWindowLook::focusShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Qt::FocusReason>("reason");
    for (const char *name : {"ENewGameServer", "BSetGamehost", "RBLooking", "RBRunning", "MWelcome", "MSettings",
                             "LBClients", "BEventLog", "EBMessage", "BSend"}) {
        // A shortcut marks the change as made from the keyboard, as a Tab press does.
        QTest::addRow("%s by key", name) << name << Qt::ShortcutFocusReason;
        QTest::addRow("%s by mouse", name) << name << Qt::MouseFocusReason;
    }
}

// A control with the focus looks different from the same control without it, however the focus
// came, and whatever the control shows besides (an empty list, the default button).
void TestWindowLook::focusShows()
{
    QFETCH(QString, name);
    QFETCH(Qt::FocusReason, reason);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    QVERIFY(control->focusPolicy() & Qt::ClickFocus);
    // The blinking caret of an edit box must not decide the outcome.
    QApplication::setCursorFlashTime(0);
    auto *elsewhere = window->findChild<QWidget *>(name == "ENewGameServer" ? "EBMessage" : "ENewGameServer");
    elsewhere->setFocus(reason);
    QTRY_VERIFY(elsewhere->hasFocus());
    const QImage unfocused = control->grab().toImage();
    control->setFocus(reason);
    QTRY_VERIFY(control->hasFocus());
    QVERIFY2(control->grab().toImage() != unfocused, qPrintable(name));
}

void TestWindowLook::oneLookForEverything()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->playerPanel().showEventLog();
    QWidget *log = window->playerPanel().eventLogWindow();
    QVERIFY(log);
    // The controls beside the player list came after the design, the log window is a window of
    // its own: each is drawn by the window's style, focus marks included, in the window's font.
    QList<QWidget *> controls = log->findChildren<QWidget *>();
    controls << log << window->playerPanel().disconnectButton() << window->playerPanel().eventLogButton()
             << window->playerPanel().countLabel();
    for (QWidget *control : controls)
        QVERIFY2(control->style() == window->style(), qPrintable(control->objectName()));
    QCOMPARE(log->font(), window->font());
    QCOMPARE(window->playerPanel().disconnectButton()->font(), window->font());
    QCOMPARE(QApplication::font("QMenu"), window->font());
    // An error box too.
    emit window->server().errorOccurred(QStringLiteral("Error"), quellmark::RelayEvent{});
    QTRY_VERIFY(window->errors().box());
    QCOMPARE(window->errors().box()->font(), window->font());
    QVERIFY(window->errors().box()->style() == window->style());
    QCOMPARE(QToolTip::font(), window->font());
}

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
