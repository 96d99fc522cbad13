// SPDX-License-Identifier: GPL-3.0-or-later
// The wording of the event log's lines: one table row for each kind of event and each way of
// leaving, with names and texts through the players' code page and control bytes made visible.
#include <QtTest>

#include "BidiIsolation.h"
#include "EventLogLine.h"
#include "LogFormat.h"
#include "PlayersCodePage.h"

using namespace quellmark;
using Kind = RelayEvent::Kind;
using Reason = EndReason;

// Checks the text that the event log makes of relay events, and how text that runs right to left
// is set apart inside a line. Most rows start from one common event, change the few fields that
// matter and give the full expected line, so a change of wording shows up as a failed row. Further
// tests cover the time in front of a line and the isolation marks, first alone and then inside
// whole lines. The declaration here lets Qt Test keep an event in a table column.
Q_DECLARE_METATYPE(quellmark::RelayEvent)

namespace {

RelayEvent relayEvent(Kind kind)
{
    RelayEvent e;
    e.kind = kind;
    e.serial = 7;
    e.address = "127.0.0.1";
    e.port = 50123;
    return e;
}

// Takes the event by value and returns the changed copy, so a row can be written as one expression
// and calls can be nested, as the rows that add a source to a departure do.
RelayEvent with(RelayEvent e, const std::function<void(RelayEvent &)> &change)
{
    change(e);
    return e;
}

}  // namespace

class TestEventLogLine : public QObject
{
    Q_OBJECT
private slots:
    void wording_data();
    void wording();
    void lineStartsWithTheLocalTime();
    void isolation_data();
    void isolation();
    void rightToLeftNameIsIsolated();
};

void TestEventLogLine::wording_data()
{
    QTest::addColumn<RelayEvent>("event");
    QTest::addColumn<QString>("text");

    QTest::newRow("listening") << with(relayEvent(Kind::Listening), [](auto &e) { e.port = 27030; })
                               << "listening for players on port 27030";
    QTest::newRow("connected") << relayEvent(Kind::Connected) << "player #7 connected from 127.0.0.1:50123";
    QTest::newRow("connected over IPv6: the address in brackets")
        << with(relayEvent(Kind::Connected), [](auto &e) { e.address = "2001:db8::7"; })
        << "player #7 connected from [2001:db8::7]:50123";
    // The byte \xfc is the u with two dots in windows-1252, the code page the test uses. The flag
    // wasUnnamed picks "named itself", and no earlier name is shown.
    QTest::newRow("named first") << with(relayEvent(Kind::Named), [](auto &e) {
        e.name = "J\xfcrgen";
        e.wasUnnamed = true;
    }) << "player #7 (127.0.0.1:50123) named itself \"Jürgen\"";
    // Here wasUnnamed keeps its default, so the line shows both names with an arrow between them.
    QTest::newRow("renamed") << with(relayEvent(Kind::Named), [](auto &e) {
        e.name = "B";
        e.previousName = "A";
    }) << "player #7 (127.0.0.1:50123) renamed \"A\" → \"B\"";
    // Makes a departure of the player Nia for one reason. The message is optional because only
    // some reasons show one: Reset puts it in brackets, Failed puts it after "error:".
    const auto left = [](Reason reason, const char *message = "") {
        return with(relayEvent(Kind::Left), [=](auto &e) {
            e.name = "Nia";
            e.reason = reason;
            e.message = message;
        });
    };
    QTest::newRow("left closed") << left(Reason::Closed)
                                 << "player #7 \"Nia\" (127.0.0.1:50123) left: closed the connection";
    QTest::newRow("left reset")
        << left(Reason::Reset, "Asynchroner Socket-Fehler 104")
        << "player #7 \"Nia\" (127.0.0.1:50123) left: connection reset (Asynchroner Socket-Fehler 104)";
    QTest::newRow("left stopped reading")
        << left(Reason::StoppedReading) << "player #7 \"Nia\" (127.0.0.1:50123) left: stopped reading and was dropped";
    QTest::newRow("left failed") << left(Reason::Failed, "send failed")
                                 << "player #7 \"Nia\" (127.0.0.1:50123) left: error: send failed";
    // No source is set, and the line then says "the operator". The next row shows that a source
    // takes the place of those words.
    QTest::newRow("left disconnected") << left(Reason::Disconnected)
                                       << "player #7 \"Nia\" (127.0.0.1:50123) left: disconnected by the operator";
    QTest::newRow("left disconnected by a control client")
        << with(left(Reason::Disconnected), [](auto &e) { e.source = "quellmark-ctl (user alice)"; })
        << "player #7 \"Nia\" (127.0.0.1:50123) left: disconnected by quellmark-ctl (user alice)";
    QTest::newRow("left banned") << with(left(Reason::Banned), [](auto &e) { e.source = "the operator"; })
                                 << "player #7 \"Nia\" (127.0.0.1:50123) left: banned by the operator";
    // The time a flooder had is the limit it passed, whatever it was set to.
    QTest::newRow("left flooded") << with(left(Reason::Flooded), [](auto &e) { e.limitMs = 30000; })
                                  << "player #7 \"Nia\" (127.0.0.1:50123) left: flooded: sent more than it may in 30 s";
    // The limit is held in milliseconds and shown in seconds, with a fraction only when there is
    // one: 2500 gives 2.5 s, while 30000 gives 30 s.
    QTest::newRow("left flooded, shorter limit")
        << with(left(Reason::Flooded), [](auto &e) { e.limitMs = 2500; })
        << "player #7 \"Nia\" (127.0.0.1:50123) left: flooded: sent more than it may in 2.5 s";
    QTest::newRow("left to make room")
        << left(Reason::MadeRoom)
        << "player #7 \"Nia\" (127.0.0.1:50123) left: ended to make room for newcomers: it "
           "had sent nothing, and the server had no descriptor left";
    QTest::newRow("out of descriptors") << with(relayEvent(Kind::OutOfDescriptors), [](auto &e) { e.count = 19984; })
                                        << "warning: out of descriptors with 19984 connections open: connections that "
                                           "have sent nothing for a second are ended to make room for newcomers, the "
                                           "oldest first";
    // The length 13 counts the bytes up to and including \x7f. The tab and line ends get their
    // letter escapes, the other control bytes get two hex digits, and the backslash is doubled so
    // that a typed \n cannot be mistaken for a line end.
    QTest::newRow("chat with control bytes")
        << with(relayEvent(Kind::Chat), [](auto &e) { e.text = std::string("Nia:a\tb\\c\r\n\x01\x7f", 13); })
        << "chat from player #7: Nia:a\\tb\\\\c\\r\\n\\x01\\x7f";
    // The count of lost bytes goes behind the text, and a count of zero leaves no mark. The
    // wording follows the number: 3 gives "bytes" and "they", 1 gives "byte" and "it", as the
    // broadcast row below shows.
    QTest::newRow("chat cut") << with(relayEvent(Kind::Chat), [](auto &e) {
        e.text = "Nia:x";
        e.cutBytes = 3;
    }) << "chat from player #7: Nia:x [3 bytes cut off: they did not fit the frame]";
    QTest::newRow("muted chat") << with(relayEvent(Kind::Chat), [](auto &e) {
        e.text = "Nia:buy gold";
        e.muted = true;
    }) << "chat from player #7 (muted: only it got the line): Nia:buy gold";
    QTest::newRow("broadcast") << with(relayEvent(Kind::Broadcast), [](auto &e) { e.text = "hi"; })
                               << "broadcast by the operator: hi";
    QTest::newRow("broadcast by a control client") << with(relayEvent(Kind::Broadcast), [](auto &e) {
        e.text = "hi";
        e.source = "quellmark-ctl (user alice)";
    }) << "broadcast by quellmark-ctl (user alice): hi";
    QTest::newRow("broadcast cut") << with(relayEvent(Kind::Broadcast), [](auto &e) {
        e.text = "hi";
        e.cutBytes = 1;
    }) << "broadcast by the operator: hi [1 byte cut off: it did not fit the frame]";
    QTest::newRow("status running") << with(relayEvent(Kind::StatusChanged), [](auto &e) {
        e.status = quellmark::GameStatus::Running;
    }) << "game status: Running";
    QTest::newRow("status waiting") << with(relayEvent(Kind::StatusChanged), [](auto &e) {
        e.status = quellmark::GameStatus::Waiting;
    }) << "game status: Waiting for players to connect";
    QTest::newRow("status looking") << with(relayEvent(Kind::StatusChanged), [](auto &e) {
        e.status = quellmark::GameStatus::Looking;
    }) << "game status: Looking for new game host";
    QTest::newRow("host by the monitor") << with(relayEvent(Kind::HostSet), [](auto &e) {
        e.text = "10.0.0.1:27015";
        e.source = "the monitor, from condump3.txt";
    }) << "game host \"10.0.0.1:27015\" announced by the monitor, from condump3.txt";
    // The mark for cut bytes comes last, after the source, so it stays outside the quoted host.
    QTest::newRow("host cut") << with(relayEvent(Kind::HostSet), [](auto &e) {
        e.text = "h";
        e.source = "the operator";
        e.cutBytes = 9;
    }) << "game host \"h\" announced by the operator [9 bytes cut off: they did not fit the frame]";
    QTest::newRow("settings") << with(relayEvent(Kind::SettingsSent), [](auto &e) { e.text = "a\r\nb"; })
                              << "settings sent: a\\r\\nb";
    // A refused connection has no player number, so the line names it by address and port alone,
    // followed by the message as given.
    QTest::newRow("refused") << with(relayEvent(Kind::Refused), [](auto &e) {
        e.serial = 0;
        e.message = "banned: 127.0.0.0/24 until lifted, set by the operator: spam";
    }) << "connection from 127.0.0.1:50123 refused: banned: 127.0.0.0/24 until lifted, set by the operator: spam";
    QTest::newRow("muted") << with(relayEvent(Kind::Muted), [](auto &e) {
        e.name = "Nia";
        e.muted = true;
        e.source = "quellmark-ctl (user alice)";
    }) << "player #7 \"Nia\" (127.0.0.1:50123) muted by quellmark-ctl (user alice)";
    // Muting and unmuting share one kind of event. The flag muted, false by default, decides
    // between the two words.
    QTest::newRow("unmuted") << with(relayEvent(Kind::Muted), [](auto &e) {
        e.name = "Nia";
        e.source = "the operator";
    }) << "player #7 \"Nia\" (127.0.0.1:50123) unmuted by the operator";
    // The line ends in the name are escaped inside the quotes, so a name cannot start a new line
    // in the log.
    QTest::newRow("name not taken") << with(relayEvent(Kind::NameNotTaken), [](auto &e) { e.name = "Admin\r\n"; })
                                    << "player #7 (127.0.0.1:50123) is muted: its name \"Admin\\r\\n\" was not taken";
    QTest::newRow("error") << with(relayEvent(Kind::Error), [](auto &e) {
        e.message = "Asynchroner Socket-Fehler 10054.";
    }) << "error: Asynchroner Socket-Fehler 10054.";
}

void TestEventLogLine::wording()
{
    QFETCH(RelayEvent, event);
    QFETCH(QString, text);
    // The code page is fixed here, not taken from the system, so the expected letters are the same
    // on every machine. The name must be a known one, since the result is dereferenced unchecked.
    const PlayersCodePage codePage = *PlayersCodePage::named("windows-1252");
    QCOMPARE(eventText(event, codePage), text);
}

void TestEventLogLine::lineStartsWithTheLocalTime()
{
    const PlayersCodePage codePage = *PlayersCodePage::named("windows-1252");
    // A QDateTime made from a date and a time alone is in local time, so the expected text holds
    // in whatever time zone the test runs. The values below ten check that hours, minutes,
    // seconds, month and day are padded to two digits.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 2));
    const LogEntry entry{when, LogLevel::Info, eventText(relayEvent(Kind::Connected), codePage)};
    QCOMPARE(logLine(entry), QString("2024-03-09 07:05:02 player #7 connected from 127.0.0.1:50123"));
}

void TestEventLogLine::isolation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("isolated");
    // U+2068 opens an isolate whose direction follows its first strong character, and U+2069
    // closes it. What stands between them cannot reorder the text around it.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    // Text with nothing that runs right to left gets no marks, so ordinary log lines stay free of
    // invisible characters.
    QTest::newRow("left to right as it is") << "J\u00fcrgen (10.0.0.1)"
                                            << "J\u00fcrgen (10.0.0.1)";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("right-to-left override") << "\u202eAdmin" << fsi + "\u202eAdmin" + pdi;
    QTest::newRow("hebrew letters") << "\u05e9\u05dc\u05d5\u05dd" << fsi + "\u05e9\u05dc\u05d5\u05dd" + pdi;
    // Arabic digits are not letters, yet they affect the order of the text around them, so they
    // count as a reason to isolate.
    QTest::newRow("arabic digits") << "\u0661\u0662" << fsi + "\u0661\u0662" + pdi;
    QTest::newRow("right-to-left mark") << "a\u200f" << fsi + "a\u200f" + pdi;
    // The closing mark at the front is dropped. If kept, it would end the isolate just opened, and
    // the override after it would act on the rest of the line.
    QTest::newRow("a closing mark of its own cannot end ours") << "\u2069\u202eX" << fsi + "\u202eX" + pdi;
    // U+2067 opens an isolate that the text leaves open. The first closing mark ends that one and
    // the second ends ours. With only one, ours would stay open past the end of the text.
    QTest::newRow("an isolate it opens is closed inside") << "\u2067X" << fsi + "\u2067X" + pdi + pdi;
    QTest::newRow("an isolate it opens and closes stays") << "\u2067X\u2069" << fsi + "\u2067X\u2069" + pdi;
    // This character takes two UTF-16 units in a QString, so its direction can be found only by
    // reading the pair as one code point.
    QTest::newRow("right-to-left outside the BMP")
        << QString::fromUcs4(U"\U00010800") << fsi + QString::fromUcs4(U"\U00010800") + pdi;
}

void TestEventLogLine::isolation()
{
    QFETCH(QString, text);
    QFETCH(QString, isolated);
    QCOMPARE(isolatedText(text), isolated);
}

void TestEventLogLine::rightToLeftNameIsIsolated()
{
    // What the operator reads of a name that begins with U+202E: the name set apart, the address
    // after it as it is.
    const PlayersCodePage utf8 = *PlayersCodePage::named("utf-8");
    RelayEvent event = relayEvent(Kind::Named);
    // The literal is split in two because A and d are hex digits: written together, they would be
    // read as part of the \xae escape. In UTF-8 the three bytes are U+202E, whereas windows-1252
    // would show three separate characters.
    event.name = "\xe2\x80\xae"
                 "Admin";
    event.wasUnnamed = true;
    const QString line = eventText(event, utf8);
    // The marks sit inside the quotation marks, around the name only, so the quotes keep their
    // places.
    QCOMPARE(line, QString("player #7 (127.0.0.1:50123) named itself \"\u2068\u202eAdmin\u2069\""));
    event.kind = Kind::Chat;
    event.text = "\xe2\x80\xae"
                 "Admin:hi";
    // In a chat line the name and the message arrive as one text, so a single isolate surrounds
    // both.
    QCOMPARE(eventText(event, utf8), QString("chat from player #7: \u2068\u202eAdmin:hi\u2069"));
    // The name set for the first check is still in the event. This text begins with a capital
    // letter, and it isolates the name just as the log line does.
    QCOMPARE(eventPlayer(event, utf8), QString("Player #7 \"\u2068\u202eAdmin\u2069\" (127.0.0.1:50123)"));
}

// Starts the tests with a QCoreApplication, so they run without a display. The moc output included
// below is needed because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestEventLogLine)
#include "tst_eventlogline.moc"
