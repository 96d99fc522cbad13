// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator types reaches the players as bytes of their code page, and what the players
// and the dumps send comes back to them byte for byte. Real widgets, real players over TCP.
#include <QtTest>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "ConsoleDumpMonitor.h"
#include "CutWarning.h"
#include "EventLog.h"
#include "FrameClient.h"
#include "PlayerListBox.h"
#include "WindowUnderTest.h"

using quellmark::PlayersCodePage;
using quellmark::ServerOptions;

namespace {
const QByteArray DefaultWelcome("Welcome to this Quellmark server !\r\n");
const QByteArray DefaultSettings("BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n");
const QByteArray Marker = FrameClient::frame('m', "Nia:marker");
}  // namespace

class TestPlayerTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void typedTextsInCodePage_data();
    void typedTextsInCodePage();
    void playerNamesInCodePage_data();
    void playerNamesInCodePage();
    void dumpHostByteForByte();
    void unheldCharactersMarked_data();
    void unheldCharactersMarked();
    void settingsUndoSendsLoadedText();
    void returnOnEmptySettingsLineSendsOneFrame();

private:
    // A window whose players use codePage, with one named player, Nia.
    void start(const QString &codePage);
    template <typename T> T *control(const char *name) { return window->findChild<T *>(name); }
    // Frames Nia received up to her marker line, which proves nothing else came.
    QList<QByteArray> framesUntilMarker();

    std::unique_ptr<QTemporaryDir> dumps;
    std::unique_ptr<WindowUnderTest> window;
    FrameClient *nia = nullptr;
};

// Types text as key presses carrying the characters, as a keyboard layout that has them would.
static void typeText(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the BMP is one key press of two UTF-16 units.
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
        i += units - 1;
    }
}

void TestPlayerTexts::initTestCase()
{
    qputenv("QUELLMARK_HEADLESS", "1");
}

void TestPlayerTexts::start(const QString &codePage)
{
    const auto page = PlayersCodePage::named(codePage);
    QVERIFY2(page, qPrintable(codePage));
    dumps = std::make_unique<QTemporaryDir>();
    ServerOptions options(*page);
    options.port = 0;
    options.dumpDirectory = dumps->path();
    window = std::make_unique<WindowUnderTest>(options);
    QVERIFY(window->start());
    // The test scans the dumps itself, when it has written them.
    window->server().setMonitorEnabled(false);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    nia = new FrameClient(window->serverPort(), window.get());
    nia->skipGreeting();
    nia->send(FrameClient::frame('n', "Nia"));
    QVERIFY(!nia->nextStartingWith(FrameClient::frameStart('u')).isEmpty());
}

void TestPlayerTexts::cleanup()
{
    window.reset();
    dumps.reset();
}

QList<QByteArray> TestPlayerTexts::framesUntilMarker()
{
    nia->send(FrameClient::frame('m', "marker"));
    QList<QByteArray> frames;
    for (QByteArray frame = nia->next(); frame != Marker; frame = nia->next()) {
        if (frame.isEmpty()) {
            frames << "(marker never came)";
            break;
        }
        frames << frame;
    }
    return frames;
}

void TestPlayerTexts::typedTextsInCodePage_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("frame");  // the last frame the typing leads to

    const QString gruesse = QStringLiteral("Gr\u00fc\u00dfe");
    const QByteArray gruesse1252 = QByteArray::fromHex("4772fcdf65");
    const QByteArray gruesseUtf8 = QByteArray::fromHex("4772c3bcc39f65");
    const QString privet = QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442");
    const QByteArray privet1251 = QByteArray::fromHex("cff0e8e2e5f2");

    QTest::newRow("windows-1252 broadcast") << "windows-1252"
                                            << "EBMessage" << gruesse << FrameClient::frame('m', gruesse1252);
    QTest::newRow("windows-1252 game host") << "windows-1252"
                                            << "ENewGameServer" << gruesse << FrameClient::frame('c', gruesse1252);
    QTest::newRow("windows-1252 settings memo")
        << "windows-1252"
        << "MSettings" << gruesse << FrameClient::frame('s', DefaultSettings + gruesse1252);
    QTest::newRow("windows-1252 welcome memo")
        << "windows-1252"
        << "MWelcome" << gruesse << FrameClient::frame('w', DefaultWelcome + gruesse1252);
    QTest::newRow("windows-1252 euro sign") << "windows-1252"
                                            << "EBMessage"
                                            << "5 \u20ac" << FrameClient::frame('m', QByteArray::fromHex("352080"));
    // What the page cannot hold becomes ICU's substitution byte, 0x1A, one per character, an
    // emoji (two UTF-16 units) included.
    QTest::newRow("windows-1252 cannot hold Cyrillic, CJK, emoji")
        << "windows-1252"
        << "EBMessage" << QStringLiteral("a\u041f\u4e2d\U0001F600z")
        << FrameClient::frame('m', QByteArray::fromHex("611a1a1a7a"));
    QTest::newRow("windows-1252 settings memo substitutes too")
        << "windows-1252"
        << "MSettings" << QStringLiteral("\u4e2d") << FrameClient::frame('s', DefaultSettings + "\x1a");
    QTest::newRow("windows-1251 broadcast") << "windows-1251"
                                            << "EBMessage" << privet << FrameClient::frame('m', privet1251);
    QTest::newRow("windows-1251 game host") << "windows-1251"
                                            << "ENewGameServer" << privet << FrameClient::frame('c', privet1251);
    QTest::newRow("windows-1251 settings memo")
        << "windows-1251"
        << "MSettings" << privet << FrameClient::frame('s', DefaultSettings + privet1251);
    QTest::newRow("windows-1250 broadcast") << "windows-1250"
                                            << "EBMessage" << QStringLiteral("\u0141\u00f3d\u017a")
                                            << FrameClient::frame('m', QByteArray::fromHex("a3f3649f"));
    QTest::newRow("utf-8 broadcast") << "utf-8"
                                     << "EBMessage" << gruesse << FrameClient::frame('m', gruesseUtf8);
    QTest::newRow("utf-8 game host") << "utf-8"
                                     << "ENewGameServer" << gruesse << FrameClient::frame('c', gruesseUtf8);
    QTest::newRow("utf-8 welcome memo") << "utf-8"
                                        << "MWelcome" << QStringLiteral("\U0001F600")
                                        << FrameClient::frame('w', DefaultWelcome + QByteArray::fromHex("f09f9880"));
}

void TestPlayerTexts::typedTextsInCodePage()
{
    QFETCH(QString, codePage);
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QByteArray, frame);
    start(codePage);

    QWidget *target = window->findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(target))
        memo->moveCursor(QTextCursor::End);
    typeText(target, typed);
    if (control == "EBMessage") {
        QTest::keyClick(target, Qt::Key_Return);
    } else if (control == "ENewGameServer") {
        QTest::mouseClick(this->control<QPushButton>("BSetGamehost"), Qt::LeftButton);
    } else if (control == "MWelcome") {
        FrameClient later(window->serverPort());
        QCOMPARE(later.next(), frame);
        return;
    }
    const QList<QByteArray> frames = framesUntilMarker();
    QVERIFY(!frames.isEmpty());
    if (control == "MSettings")
        QCOMPARE(frames.size(), typed.size());  // one frame a keystroke
    // The game host comes first, then the status "Running"; a memo's last frame has all it holds.
    QCOMPARE(control == "ENewGameServer" ? frames.first() : frames.last(), frame);
}

void TestPlayerTexts::playerNamesInCodePage_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");  // the player's row in the list box
    QTest::addColumn<QByteArray>("listLine");  // the player's line in the list frame

    QTest::newRow("windows-1252") << "windows-1252" << QByteArray::fromHex("4afc7267656e")
                                  << QStringLiteral("J\u00fcrgen (127.0.0.1)") << QByteArray::fromHex("4afc7267656e");
    QTest::newRow("windows-1251") << "windows-1251" << QByteArray::fromHex("cfe5f2ff")
                                  << QStringLiteral("\u041f\u0435\u0442\u044f (127.0.0.1)")
                                  << QByteArray::fromHex("cfe5f2ff");
    QTest::newRow("utf-8") << "utf-8" << QByteArray::fromHex("4ac3bc7267656e")
                           << QStringLiteral("J\u00fcrgen (127.0.0.1)") << QByteArray::fromHex("4ac3bc7267656e");
    QTest::newRow("utf-8, a byte that is no UTF-8")
        << "utf-8" << QByteArray::fromHex("4afc") << QStringLiteral("J\ufffd (127.0.0.1)")
        << QByteArray::fromHex("4afc");
    // A long name is cut in the list; in UTF-8 before a character it would split.
    QTest::newRow("utf-8, long name cut before a character")
        << "utf-8" << QByteArray(63, 'a') + "\xc3\xbc" << QString(63, 'a') + " (127.0.0.1)" << QByteArray(63, 'a');
    QTest::newRow("windows-1252, long name cut at 64 bytes")
        << "windows-1252" << QByteArray(63, 'a') + "\xc3\xbc" << QString(63, 'a') + "\u00c3 (127.0.0.1)"
        << QByteArray(63, 'a') + "\xc3";
}

void TestPlayerTexts::playerNamesInCodePage()
{
    QFETCH(QString, codePage);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(QByteArray, listLine);
    start(codePage);

    FrameClient player(window->serverPort());
    player.skipGreeting();
    player.send(FrameClient::frame('n', name));
    QCOMPARE(player.nextStartingWith(FrameClient::frameStart('u')),
             FrameClient::frame('u', "Nia (127.0.0.1)\r\n" + listLine + " (127.0.0.1)\r\n"));
    QTRY_COMPARE(shownPlayers(window.get()), (QStringList{"Nia (127.0.0.1)", shown}));
    // The chat relay keeps the name as sent.
    player.send(FrameClient::frame('m', "hi"));
    QCOMPARE(player.next(), FrameClient::frame('m', name + ":hi"));
}

void TestPlayerTexts::dumpHostByteForByte()
{
    // The game's dump holds a byte that is no UTF-8; the players' code page is UTF-8.
    start("utf-8");
    QFile dump(dumps->filePath("condump1.txt"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("Connection accepted by caf\xe9:27960\r\n");
    dump.close();

    QSignalSpy announced(&window->server(), &quellmark::Server::hostAnnounced);
    // A scan may take several ticks.
    QVERIFY(QTest::qWaitFor(
        [&] {
            window->server().monitor().ScanConsoleDumps();
            return !announced.isEmpty();
        },
        10000));
    const QByteArray host = FrameClient::frame('c', "caf\xe9:27960");
    QCOMPARE(nia->nextStartingWith(FrameClient::frameStart('c')), host);
    auto *box = control<QLineEdit>("ENewGameServer");
    QCOMPARE(box->text(), QStringLiteral("caf\ufffd:27960"));

    // Set Gamehost with the box as the monitor left it: the same bytes again.
    QTest::mouseClick(control<QPushButton>("BSetGamehost"), Qt::LeftButton);
    QCOMPARE(nia->nextStartingWith(FrameClient::frameStart('c')), host);
    // Greetings carry them too.
    FrameClient later(window->serverPort());
    QCOMPARE(later.nextStartingWith(FrameClient::frameStart('c')), host);

    // Once the operator edits the box, its text goes out, in the players' code page.
    box->setFocus();
    box->end(false);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, "1");
    QTest::mouseClick(control<QPushButton>("BSetGamehost"), Qt::LeftButton);
    QCOMPARE(nia->nextStartingWith(FrameClient::frameStart('c')), FrameClient::frame('c', "caf\xef\xbf\xbd:27961"));
}

void TestPlayerTexts::unheldCharactersMarked_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("game host") << "ENewGameServer";
    QTest::newRow("broadcast") << "EBMessage";
    QTest::newRow("welcome") << "MWelcome";
    QTest::newRow("settings") << "MSettings";
}

// Pixels of a widget drawn in the colour that marks a character the code page cannot hold.
static int markedPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == QColor(0xFF, 0xC0, 0xC0);
    return count;
}

void TestPlayerTexts::unheldCharactersMarked()
{
    // Ł and ź are not in windows-1252: the control marks them and keeps them, the tooltip says
    // what goes out instead, and the log shows the bytes that went out.
    QFETCH(QString, control);
    start("windows-1252");
    const QString typed = QStringLiteral("\u0141\u00f3d\u017a-gra.pl:27960");
    QWidget *target = window->findChild<QWidget *>(control);
    auto *memo = qobject_cast<QPlainTextEdit *>(target);
    if (memo)
        memo->clear();
    QCOMPARE(markedPixels(target), 0);
    target->setFocus();
    typeText(target, typed);
    const QString tip = "Not in windows-1252: \u0141 \u017a; each goes out as the byte 1A instead";
    QCOMPARE(target->toolTip(), tip);
    if (memo) {
        QList<int> marked;
        for (const auto &mark : memo->extraSelections())
            if (mark.format.underlineStyle() == QTextCharFormat::WaveUnderline)
                marked << mark.cursor.selectionStart() << mark.cursor.selectionEnd();
        QCOMPARE(marked, (QList<int>{0, 1, 3, 4}));
    }
    QVERIFY(markedPixels(target) > 0);
    if (control == "EBMessage")  // sending empties the broadcast box: look at it before
        QTest::keyClick(target, Qt::Key_Return);
    else if (control == "ENewGameServer")
        QTest::mouseClick(this->control<QPushButton>("BSetGamehost"), Qt::LeftButton);

    const QByteArray sent = "\x1a\xf3"
                            "d\x1a-gra.pl:27960";
    if (control == "MWelcome") {
        FrameClient later(window->serverPort());
        QCOMPARE(later.next(), FrameClient::frame('w', sent));
    } else {
        const char letter = control == "ENewGameServer" ? 'c' : control == "EBMessage" ? 'm' : 's';
        const QList<QByteArray> frames = framesUntilMarker();
        QVERIFY(frames.contains(FrameClient::frame(letter, sent)));
    }
    if (control == "EBMessage")
        return;
    // What the operator typed stays, marked as before.
    const QString shown = memo ? memo->toPlainText() : qobject_cast<QLineEdit *>(target)->text();
    QCOMPARE(shown, typed);
    QCOMPARE(target->toolTip(), tip);
    QVERIFY(markedPixels(target) > 0);
    if (control == "ENewGameServer") {
        const QString logged = QStringLiteral("game host \"\\x1a\u00f3d\\x1a-gra.pl:27960\" announced by the operator");
        const auto &entries = window->eventLog().entries();
        QVERIFY(std::any_of(entries.begin(), entries.end(),
                            [&](const quellmark::LogEntry &entry) { return entry.text.endsWith(logged); }));
    }
}

void TestPlayerTexts::settingsUndoSendsLoadedText()
{
    start("windows-1252");
    auto *memo = control<QPlainTextEdit>("MSettings");
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, "x");
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), QString::fromLatin1(DefaultSettings).replace("\r\n", "\n"));
    QCOMPARE(
        framesUntilMarker(),
        (QList<QByteArray>{FrameClient::frame('s', DefaultSettings + "x"), FrameClient::frame('s', DefaultSettings)}));
}

void TestPlayerTexts::returnOnEmptySettingsLineSendsOneFrame()
{
    // The designed text ends with a line break: the cursor at its end is on an empty line.
    start("windows-1252");
    auto *memo = control<QPlainTextEdit>("MSettings");
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Return);
    QCOMPARE(framesUntilMarker(), QList<QByteArray>{FrameClient::frame('s', DefaultSettings + "\r\n")});
}

QTEST_MAIN(TestPlayerTexts)
#include "tst_playertexts.moc"
