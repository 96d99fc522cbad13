// SPDX-License-Identifier: GPL-3.0-or-later
// The event log in the window: a line for each kind of event, the monitor's announcement, the
// log window following new lines, the limit on kept lines, saving; and the warnings on texts that
// do not fit their frame.
#include <QtTest>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>

#include "ConsoleDumpMonitor.h"
#include "CutWarning.h"
#include "EventLog.h"
#include "EventLogWindow.h"
#include "FrameClient.h"
#include "PlayerPanel.h"
#include "WindowUnderTest.h"

using quellmark::EventLog;
using quellmark::LogLevel;
using quellmark::logLine;

namespace {

quellmark::PlayersCodePage codePage1252()
{
    return *quellmark::PlayersCodePage::named("windows-1252");
}

// A line of the log window without the time it starts with ("yyyy-MM-dd HH:mm:ss ").
QString shownText(const QTextBlock &block)
{
    return block.text().mid(20);
}

}  // namespace

// init() gives each test and each data row a fresh window with one connected player named "Nia".
// The tests note how many lines the log holds, cause an event, and look at what was added through
// linesSince(). Tests of the line limit use an EventLog of their own, so no event of the window
// mixes in.
class TestEventLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneLinePerEvent_data();
    void oneLinePerEvent();
    void monitorAnnouncementNamesItsFile();
    void keepsTheLatestLines();
    void windowFollowsUnlessScrolledUp();
    void readingKeepsItsLinesInView();
    void savesToAFile();
    void cutWarning_data();
    void cutWarning();
    void memoShadesWhatIsCut();

private:
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    QStringList linesSince(std::size_t from) const;

    // Declared before the window, so that the folder outlives it even without cleanup().
    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
    FrameClient *player = nullptr;
};

void TestEventLog::initTestCase()
{
    // Runs once, ahead of the first init(), so the variable is already set when the first window
    // is made.
    qputenv("QUELLMARK_HEADLESS", "1");
}

void TestEventLog::init()
{
    dumps = std::make_unique<QTemporaryDir>();
    window = std::make_unique<WindowUnderTest>(testOptions(dumps->path()));
    QVERIFY(window->start());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    player = new FrameClient(window->serverPort(), window.get());
    // The greeting is read away first, so that the frames waited for later are answers to what the
    // test did.
    player->skipGreeting();
    player->send(FrameClient::frame('n', "Nia"));
    // The list frame is the server's answer to the name, so from here on the player is known as
    // "Nia".
    player->nextStartingWith(FrameClient::frameStart('u'));
}

void TestEventLog::cleanup()
{
    // The window goes first because it was given the path of this folder; resetting the second
    // pointer deletes the folder.
    window.reset();
    dumps.reset();
}

QStringList TestEventLog::linesSince(std::size_t from) const
{
    QStringList lines;
    const auto &all = window->eventLog().entries();
    for (std::size_t i = from; i < all.size(); ++i)
        lines << all[i].text;
    return lines;
}

void TestEventLog::oneLinePerEvent_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");  // a regular expression for the one new line

    QTest::newRow("connected") << "connect"
                               << R"(^player #\d+ connected from 127\.0\.0\.1:\d+$)";
    QTest::newRow("renamed") << "rename"
                             << R"(^player #\d+ \(127\.0\.0\.1:\d+\) renamed "Nia" → "Nina"$)";
    // The line as it went out: control bytes of the text as blanks.
    QTest::newRow("chat") << "chat"
                          << R"(^chat from player #\d+: Nia:hello  $)";
    QTest::newRow("left") << "leave"
                          << R"(^player #\d+ "Nia" \(127\.0\.0\.1:\d+\) left: closed the connection$)";
    QTest::newRow("disconnected") << "disconnect"
                                  << R"(^player #\d+ "Nia" \(127\.0\.0\.1:\d+\) left: disconnected by the operator$)";
    QTest::newRow("broadcast") << "broadcast"
                               << R"(^broadcast by the operator: hi all$)";
    QTest::newRow("status") << "status"
                            << R"(^game status: Waiting for players to connect$)";
    QTest::newRow("settings") << "settings"
                              << R"(^settings sent: x$)";
}

void TestEventLog::oneLinePerEvent()
{
    QFETCH(QString, action);
    QFETCH(QString, expected);
    const std::size_t before = window->eventLog().entries().size();
    std::unique_ptr<FrameClient> newcomer;
    if (action == "connect") {
        newcomer = std::make_unique<FrameClient>(window->serverPort());
        newcomer->skipGreeting();
    } else if (action == "rename") {
        player->send(FrameClient::frame('n', "Nina"));
        player->nextStartingWith(FrameClient::frameStart('u'));
    } else if (action == "chat") {
        player->send(FrameClient::frame('m', "hello\r\n"));
        player->nextStartingWith(FrameClient::frameStart('m'));
    } else if (action == "leave") {
        player->socket.disconnectFromHost();
    } else if (action == "disconnect") {
        window->server().disconnectPlayer(window->server().players().front().number());
    } else if (action == "broadcast") {
        control<QLineEdit>("EBMessage")->setText("hi all");
        QTest::mouseClick(control<QPushButton>("BSend"), Qt::LeftButton);
    } else if (action == "status") {
        QTest::mouseClick(control<QRadioButton>("RBWaiting"), Qt::LeftButton, {}, QPoint(5, 8));
    } else if (action == "settings") {
        control<QPlainTextEdit>("MSettings")->setPlainText("x");
    }
    QTRY_VERIFY(window->eventLog().entries().size() > before);
    // Exactly one line: a broadcast marker is the next and last one.
    window->server().broadcast("marker");
    QTRY_COMPARE(linesSince(before).size(), 2);
    const QStringList lines = linesSince(before);
    QVERIFY2(QRegularExpression(expected).match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QString("broadcast by the operator: marker"));
    QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )")
                .match(logLine(window->eventLog().entries().back()))
                .hasMatch());
}

void TestEventLog::monitorAnnouncementNamesItsFile()
{
    // The log started before the server listened, so it holds that too.
    QVERIFY(window->eventLog().entries().front().text.endsWith(
        QString("listening for players on port %1").arg(window->serverPort())));
    QFile dump(dumps->filePath("condump007.txt"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("Connecting...\r\nConnection accepted by 10.4.0.2:27960\r\n");
    dump.close();
    const std::size_t before = window->eventLog().entries().size();
    QTRY_VERIFY([&] {
        window->server().monitor().ScanConsoleDumps();
        return window->eventLog().entries().size() > before;
    }());
    QCOMPARE(linesSince(before).first(),
             QString("game host \"10.4.0.2:27960\" announced by the monitor, from condump007.txt"));
}

void TestEventLog::keepsTheLatestLines()
{
    EventLog log(codePage1252());
    for (std::size_t i = 0; i < EventLog::MaxLines + 5; ++i)
        log.append(LogLevel::Info, QString::number(i));
    QCOMPARE(log.entries().size(), EventLog::MaxLines);
    QCOMPARE(log.entries().front().text, QString("5"));
    QCOMPARE(log.entries().back().text, QString::number(EventLog::MaxLines + 4));

    quellmark::EventLogWindow shown(log);
    log.append(LogLevel::Info, "one more");
    QCOMPARE(shown.view()->blockCount(), int(EventLog::MaxLines));
    QCOMPARE(shownText(shown.view()->document()->lastBlock()), QString("one more"));
    QCOMPARE(shownText(shown.view()->document()->firstBlock()), QString("6"));
}

void TestEventLog::windowFollowsUnlessScrolledUp()
{
    window->playerPanel().showEventLog();
    quellmark::EventLogWindow *shown = window->playerPanel().eventLogWindow();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCOMPARE(shown->view()->document()->firstBlock().text(), logLine(window->eventLog().entries().front()));
    for (int i = 0; i < 200; ++i)
        window->eventLog().append(LogLevel::Info, QString("line %1").arg(i));
    QScrollBar *bar = shown->view()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(shownText(shown->view()->document()->lastBlock()), QString("line 199"));

    bar->setValue(10);
    window->eventLog().append(LogLevel::Info, "while reading");
    QCOMPARE(bar->value(), 10);

    bar->setValue(bar->maximum());
    window->eventLog().append(LogLevel::Info, "back at the bottom");
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(shownText(shown->view()->document()->lastBlock()), QString("back at the bottom"));
}

void TestEventLog::readingKeepsItsLinesInView()
{
    // A full log, and the operator scrolled up to read one line at the top of the view.
    EventLog log(codePage1252());
    for (std::size_t i = 0; i < EventLog::MaxLines; ++i)
        log.append(LogLevel::Info, QString("old %1").arg(i));
    quellmark::EventLogWindow shown(log);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QPlainTextEdit *view = shown.view();
    QScrollBar *bar = view->verticalScrollBar();
    const auto topLine = [view] { return shownText(view->cursorForPosition(QPoint(0, 0)).block()); };
    bar->setValue(100);
    QCOMPARE(topLine(), QString("old 100"));

    // New lines keep coming: the old ones wait while the operator reads.
    for (int i = 0; i < 50; ++i)
        log.append(LogLevel::Info, QString("new %1").arg(i));
    QCOMPARE(view->blockCount(), int(EventLog::MaxLines) + 50);
    QCOMPARE(topLine(), QString("old 100"));
    // Past the reserve they go, and the line read stays where it was.
    for (int i = 50; i < quellmark::EventLogWindow::ReadingReserve + 60; ++i)
        log.append(LogLevel::Info, QString("new %1").arg(i));
    QCOMPARE(view->blockCount(), int(EventLog::MaxLines) + quellmark::EventLogWindow::ReadingReserve);
    QCOMPARE(shownText(view->document()->firstBlock()), QString("old 60"));
    QCOMPARE(topLine(), QString("old 100"));

    // Back at the bottom, the view keeps what the log keeps and follows it.
    bar->setValue(bar->maximum());
    log.append(LogLevel::Info, "at the bottom");
    QCOMPARE(view->blockCount(), int(EventLog::MaxLines));
    QCOMPARE(shownText(view->document()->lastBlock()), QString("at the bottom"));
    QCOMPARE(bar->value(), bar->maximum());
}

void TestEventLog::savesToAFile()
{
    window->eventLog().append(LogLevel::Info, "Jürgen \u2192 \"x\"");
    window->playerPanel().showEventLog();
    QTemporaryDir dir;
    const QString path = dir.filePath("events.log");
    QVERIFY(window->playerPanel().eventLogWindow()->saveTo(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    const auto &kept = window->eventLog().entries();
    QCOMPARE(std::size_t(lines.size()), kept.size() + 1);  // each line ends in a line feed
    QCOMPARE(lines.last(), QByteArray());
    QCOMPARE(lines.at(lines.size() - 2), logLine(kept.back()).toUtf8());
    QVERIFY(lines.at(lines.size() - 2).endsWith(QString(" Jürgen \u2192 \"x\"").toUtf8()));
    QCOMPARE(QString::fromUtf8(lines.first()), logLine(kept.front()));
    // A folder that is not there: an error message, and no file.
    QVERIFY(!window->eventLog().saveTo(dir.filePath("missing/events.log")).isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("missing/events.log")));
}

// Each control has a row at its limit and one a single byte past it: 1021 for the two memos, 254
// for the two line edits. An empty tooltip stands for no warning.
void TestEventLog::cutWarning_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("settings 1021 bytes fit") << "MSettings" << 1021 << "";
    QTest::newRow("settings 1022 bytes cut")
        << "MSettings" << 1022 << "1021 of 1022 bytes go out; the rest does not fit the frame";
    QTest::newRow("welcome 1021 bytes fit") << "MWelcome" << 1021 << "";
    QTest::newRow("welcome 1022 bytes cut")
        << "MWelcome" << 1022 << "1021 of 1022 bytes go out; the rest does not fit the frame";
    QTest::newRow("host 254 bytes fit") << "ENewGameServer" << 254 << "";
    QTest::newRow("host 255 bytes cut") << "ENewGameServer" << 255
                                        << "254 of 255 bytes go out; the rest does not fit the frame";
    QTest::newRow("broadcast 254 bytes fit") << "EBMessage" << 254 << "";
    QTest::newRow("broadcast 255 bytes cut")
        << "EBMessage" << 255 << "254 of 255 bytes go out; the rest does not fit the frame";
}

void TestEventLog::cutWarning()
{
    QFETCH(QString, control);
    QFETCH(int, bytes);
    QFETCH(QString, toolTip);
    QWidget *widget = window->findChild<QWidget *>(control);
    // "ü" is one byte in the players' code page, two in the window's own UTF-8; a line end is CR LF.
    const QString text = QString(bytes - 3, QChar(u'\u00fc')) + "\n" + QString(1, 'z');
    const QString edited = qobject_cast<QLineEdit *>(widget) ? QString(bytes, QChar(u'\u00fc')) : text;
    // Taken before the text is set, as the reference for the warning colour and for its removal.
    const QColor normalBase = widget->palette().color(QPalette::Base);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(edited);
    else
        qobject_cast<QPlainTextEdit *>(widget)->setPlainText(edited);
    QCOMPARE(widget->toolTip(), toolTip);
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(edit->palette().color(QPalette::Base) != normalBase, !toolTip.isEmpty());
        edit->setText("short");  // the warning goes with the text
        QCOMPARE(edit->palette().color(QPalette::Base), normalBase);
        QCOMPARE(edit->toolTip(), QString());
    } else {
        // A memo keeps its background and marks only the part that is cut, so its warning is read
        // from the extra selections.
        QCOMPARE(qobject_cast<QPlainTextEdit *>(widget)->extraSelections().isEmpty(), toolTip.isEmpty());
    }
}

void TestEventLog::memoShadesWhatIsCut()
{
    // CR LF line ends count two bytes each: 510 lines of "x" and CR LF hold 1530 bytes, of
    // which 1021 go out: 340 whole lines and the "x" of the 341st.
    auto *memo = control<QPlainTextEdit>("MSettings");
    const QRect designed = memo->geometry();
    const std::size_t before = window->eventLog().entries().size();
    memo->setPlainText(QString("x\n").repeated(510));
    const QList<QTextEdit::ExtraSelection> shaded = memo->extraSelections();
    QCOMPARE(shaded.size(), 2);
    // From the cut point on, a warning colour behind text in its own colour: not a disabled look.
    QCOMPARE(shaded[0].cursor.selectionStart(), 681);
    QCOMPARE(shaded[0].cursor.selectionEnd(), 1020);
    QVERIFY(shaded[0].format.background().color() != memo->palette().color(QPalette::Base));
    QVERIFY(!shaded[0].format.hasProperty(QTextFormat::ForegroundBrush));
    // The first character cut off, marked stronger.
    QCOMPARE(shaded[1].cursor.selectionStart(), 681);
    QCOMPARE(shaded[1].cursor.selectionEnd(), 682);
    QVERIFY(shaded[1].format.background() != shaded[0].format.background());
    QCOMPARE(memo->toolTip(), QString("1021 of 1530 bytes go out; the rest does not fit the frame"));

    // The count in the memo's corner, seen without hovering, inside the memo's own area.
    QLabel *marker = quellmark::CutWarning::cutMarker(memo);
    QVERIFY(marker);
    QTRY_VERIFY(marker->isVisible());
    QCOMPARE(marker->text(), QString("1021 of 1530 bytes"));
    const QRect area = memo->viewport()->geometry();
    QVERIFY(area.contains(marker->geometry()));
    QCOMPARE(marker->geometry().bottomRight(), area.bottomRight());
    QCOMPARE(memo->geometry(), designed);

    // The log says what was cut.
    QTRY_VERIFY(linesSince(before).size() >= 1);
    QVERIFY2(linesSince(before).last().endsWith(" [509 bytes cut off: they did not fit the frame]"),
             qPrintable(linesSince(before).last()));

    // Back within the frame: no marks, no marker.
    memo->setPlainText("short");
    QCOMPARE(memo->extraSelections().size(), 0);
    QVERIFY(!marker->isVisible());
    QCOMPARE(memo->toolTip(), QString());

    QCOMPARE(quellmark::charactersWithin(QString("ab\ncd"), 3, window->codePage()), 2);
    QCOMPARE(quellmark::charactersWithin(QString("ab\ncd"), 4, window->codePage()), 3);
    QCOMPARE(quellmark::charactersWithin(QString("a\U0001F600b"), 1, window->codePage()), 1);
}

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
