// SPDX-License-Identifier: GPL-3.0-or-later
// The bans: which one covers an address and until when, the operator's durations, the file they
// are kept in, and the admission of a new connection, all with the clock handed in.
#include <QtTest>

#include "Admission.h"
#include "BanDuration.h"
#include "BanFile.h"
#include "BanList.h"

using namespace quellmark;

namespace {

// Exercises the ban code from the single ban up to the decision on a new connection: the list and
// its lapsing, the texts for durations and times, the ban file, and Admission, which puts a list
// and a bound per address together. Times are milliseconds since the epoch and are passed in as
// arguments, so the tests move the clock by adding to one fixed start and need no waiting. Each
// test builds its own list or Admission, so the tests can run in any order. An end time of 0 means
// a ban without an end throughout.
constexpr std::int64_t Minute = 60 * 1000;
// A whole number of seconds, 08:00:00 UTC. The ban file writes times to the second, so a start
// with odd milliseconds would not survive the round trip.
constexpr std::int64_t Start = 1'800'000'000'000;  // 2027-01-15, on the wall clock

// Builds a ban that starts at Start. The range must be one that parse() accepts, since the result
// is dereferenced unchecked; the default end of 0 means until lifted.
Ban ban(const char *range, std::int64_t untilMs = 0, const char *reason = "")
{
    Ban made;
    made.range = *AddressRange::parse(range);
    made.sinceMs = Start;
    made.untilMs = untilMs;
    made.reason = reason;
    made.by = "the operator";
    return made;
}

}  // namespace

class TestBans : public QObject
{
    Q_OBJECT
private slots:
    void settingARangeAgainReplacesItsBan();
    void narrowestBanCovers();
    void bansLapseByTheClock();
    // The _data slots feed the slot of the same name without the suffix; the names must keep
    // matching, or the rows reach no test.
    void duration_data();
    void duration();
    void describedDuration_data();
    void describedDuration();
    void utcText_data();
    void utcText();
    void fileRoundTrip();
    void fileLinesPassedOver_data();
    void fileLinesPassedOver();
    void admission_data();
    void admission();
};

// A ban's key is its range in canonical form. set() on a known range replaces the ban, while on()
// and lift() find only that exact range, not one that overlaps it.
void TestBans::settingARangeAgainReplacesItsBan()
{
    BanList list;
    list.set(ban("192.0.2.0/24", 0, "first"));
    list.set(ban("198.51.100.7"));
    // The same range written another way is the same ban.
    const Ban &kept = list.set(ban("192.0.2.99/24", Start + Minute, "second"));
    QCOMPARE(list.bans().size(), std::size_t(2));
    QCOMPARE(kept.reason, std::string("second"));
    QCOMPARE(list.bans().front().reason, std::string("second"));
    QVERIFY(list.on(*AddressRange::parse("192.0.2.0/24")));
    // Same network address but another prefix length, hence another range.
    QVERIFY(!list.on(*AddressRange::parse("192.0.2.0/25")));

    QVERIFY(list.lift(*AddressRange::parse("198.51.100.7")));
    // lift() reports whether it removed something, so the second call for the same range gives
    // false.
    QVERIFY(!list.lift(*AddressRange::parse("198.51.100.7")));
    // Lifting needs the range itself: an address inside it lifts nothing.
    QVERIFY(!list.lift(*AddressRange::parse("192.0.2.5")));
    QCOMPARE(list.bans().size(), std::size_t(1));
}

// When several bans cover an address, the one with the longest prefix is reported, so the player
// sees the reason of the most specific ban.
void TestBans::narrowestBanCovers()
{
    BanList list;
    list.set(ban("192.0.0.0/16", 0, "wide"));
    list.set(ban("192.0.2.0/24", 0, "narrow"));
    list.set(ban("2001:db8::/32", 0, "v6"));
    QCOMPARE(list.covering("192.0.2.9", Start)->reason, std::string("narrow"));
    QCOMPARE(list.covering("192.0.9.9", Start)->reason, std::string("wide"));
    QCOMPARE(list.covering("2001:db8:1::5", Start)->reason, std::string("v6"));
    QVERIFY(!list.covering("192.1.0.1", Start));
    // A text that is no address finds no ban, and the lookup gives an empty result as for an
    // address nobody banned.
    QVERIFY(!list.covering("not an address", Start));
}

// Two things end a ban: covering() ignores it from its end time on, and lapse() takes it out of
// the list and returns it. nextLapseMs() gives the earliest end still to come.
void TestBans::bansLapseByTheClock()
{
    BanList list;
    list.set(ban("192.0.2.1", Start + 15 * Minute, "fifteen minutes"));
    list.set(ban("192.0.2.2", 0, "until lifted"));
    list.set(ban("192.0.2.3", Start + 60 * Minute, "an hour"));
    // The ban without an end must not count here: its 0 would otherwise be the smallest value.
    QCOMPARE(list.nextLapseMs(), Start + 15 * Minute);

    // A millisecond before its end a ban holds; at its end it covers nothing, before any lapse().
    QVERIFY(list.covering("192.0.2.1", Start + 15 * Minute - 1));
    QVERIFY(!list.covering("192.0.2.1", Start + 15 * Minute));
    // The lookups at the end time removed nothing; all three bans stay listed until lapse() runs.
    QCOMPARE(list.bans().size(), std::size_t(3));

    const std::vector<Ban> lapsed = list.lapse(Start + 15 * Minute);
    QCOMPARE(lapsed.size(), std::size_t(1));
    QCOMPARE(lapsed.front().reason, std::string("fifteen minutes"));
    QCOMPARE(list.nextLapseMs(), Start + 60 * Minute);
    QVERIFY(list.lapse(Start + 59 * Minute).empty());

    // About a week later the hour's ban is the only one left with an end, so one ban lapses and
    // one stays.
    QCOMPARE(list.lapse(Start + 10'000 * Minute).size(), std::size_t(1));
    QCOMPARE(list.bans().size(), std::size_t(1));
    // Here 0 says that no listed ban has an end, so there is no lapse to wait for.
    QCOMPARE(list.nextLapseMs(), std::int64_t(0));
    QVERIFY(list.covering("192.0.2.2", Start + 10'000 * Minute));
}

// The qint64 casts matter: Qt Test checks a value's type against its column, and a plain int would
// not fit. -1 can mark a refusal because zero and negative durations are refused themselves.
void TestBans::duration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");  // -1: refused

    QTest::newRow("seconds") << "90s" << qint64(90'000);
    QTest::newRow("minutes") << "15m" << qint64(15 * Minute);
    QTest::newRow("minutes as min") << "15min" << qint64(15 * Minute);
    QTest::newRow("an hour") << "1h" << qint64(60 * Minute);
    QTest::newRow("a day") << "1d" << qint64(24 * 60 * Minute);
    QTest::newRow("two weeks") << "2w" << qint64(14 * 24 * 60 * Minute);
    // Parts add up: 60 + 30 = 90 minutes. A blank between them is refused further down.
    QTest::newRow("hours and minutes") << "1h30m" << qint64(90 * Minute);
    // 520 weeks are 3640 days, just inside the limit; the 3700 days of the next row are past it.
    QTest::newRow("ten years at most") << "520w" << qint64(520LL * 7 * 24 * 60 * Minute);
    QTest::newRow("more than ten years") << "3700d" << qint64(-1);
    QTest::newRow("no unit") << "15" << qint64(-1);
    QTest::newRow("unknown unit") << "15y" << qint64(-1);
    QTest::newRow("capital unit") << "15M" << qint64(-1);
    QTest::newRow("nothing") << "" << qint64(-1);
    QTest::newRow("zero") << "0m" << qint64(-1);
    QTest::newRow("blank inside") << "1h 30m" << qint64(-1);
    QTest::newRow("negative") << "-5m" << qint64(-1);
    QTest::newRow("unit alone") << "h" << qint64(-1);
    // The number alone exceeds 32 bits; it has to be refused, not wrapped round into a small
    // duration.
    QTest::newRow("huge number") << "99999999999s" << qint64(-1);
}

void TestBans::duration()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const std::optional<std::int64_t> parsed = parseBanDuration(text.toStdString());
    QCOMPARE(parsed.value_or(-1), ms);
}

// Seconds and minutes round up, so a ban with a moment left does not read as shorter than it is.
// From a day on, the text stops at hours.
void TestBans::describedDuration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds rounded up") << qint64(44'001) << "45 s";
    QTest::newRow("a minute") << qint64(Minute) << "1 min";
    QTest::newRow("minutes rounded up") << qint64(14 * Minute + 1) << "15 min";
    QTest::newRow("an hour") << qint64(60 * Minute) << "1 h";
    QTest::newRow("hour and minutes") << qint64(90 * Minute) << "1 h 30 min";
    QTest::newRow("a day") << qint64(24 * 60 * Minute) << "1 day";
    // 51 hours are 2 days and 3 hours; the 7 minutes are dropped, not rounded into another hour.
    QTest::newRow("days and hours, minutes left out") << qint64((51 * 60 + 7) * Minute) << "2 days 3 h";
}

void TestBans::describedDuration()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(describeDuration(ms)), text);
}

// One fixed form is accepted, in UTC with a trailing Z. Days are checked against the month and the
// leap year, and an impossible date is refused, not carried over into the next month.
void TestBans::utcText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");  // -1: refused
    QTest::newRow("the epoch") << "1970-01-01T00:00:00Z" << qint64(0);
    QTest::newRow("a leap day") << "2024-02-29T12:30:05Z" << qint64(1'709'209'805'000);
    QTest::newRow("end of a year") << "2026-12-31T23:59:59Z" << qint64(1'798'761'599'000);
    QTest::newRow("no leap day in 2025") << "2025-02-29T00:00:00Z" << qint64(-1);
    QTest::newRow("april 31") << "2026-04-31T00:00:00Z" << qint64(-1);
    QTest::newRow("hour 24") << "2026-01-01T24:00:00Z" << qint64(-1);
    QTest::newRow("month 13") << "2026-13-01T00:00:00Z" << qint64(-1);
    QTest::newRow("no Z") << "2026-01-01T00:00:00" << qint64(-1);
    QTest::newRow("local offset") << "2026-01-01T00:00:00+01:00" << qint64(-1);
}

void TestBans::utcText()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QCOMPARE(parseUtcText(text.toStdString()).value_or(-1), ms);
    // Refused rows have nothing to write back, and 0 is a valid time, the epoch. The qualified
    // name is needed because the test slot utcText() hides the function of that name here.
    if (ms >= 0)
        QCOMPARE(QString::fromStdString(quellmark::utcText(ms)), text);
}

// Writes bans with awkward texts, reads them back and compares each field.
void TestBans::fileRoundTrip()
{
    // The first reason holds the characters that could break a line or a field: tab, CR, LF,
    // backslash and a control byte. The second is UTF-8, its literal split because a following e
    // would be read as one more hex digit of the escape. The third ban has neither an end nor a
    // reason.
    std::vector<Ban> bans{ban("192.0.2.0/24", Start + 60 * Minute, "spam\tand \"flood\"\r\nback\\slash \x01"),
                          ban("2001:db8::/64", 0,
                              "Gr\xc3\xbc\xc3\x9f"
                              "e"),
                          ban("198.51.100.7")};
    bans[1].by = "quellmark-ctl (user alice)";
    const std::string text = formatBanFile(bans);
    // One ban a line, whatever its texts hold; the comment lines first.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(2 + 3));
    // The tab inside the reason is written as a backslash and a t, so real tabs occur only between
    // the five fields. The end is Start plus 60 minutes, 09:00:00.
    QVERIFY(text.find("192.0.2.0/24\t2027-01-15T08:00:00Z\t2027-01-15T09:00:00Z\tthe operator\tspam\\tand")
            != std::string::npos);
    const BanFileContents read = parseBanFile(text);
    QVERIFY(read.problems.empty());
    // The sizes have to agree before the loop indexes both vectors.
    QCOMPARE(read.bans.size(), bans.size());
    for (std::size_t i = 0; i < bans.size(); ++i) {
        QVERIFY(read.bans[i].range == bans[i].range);
        QCOMPARE(read.bans[i].sinceMs, bans[i].sinceMs);
        QCOMPARE(read.bans[i].untilMs, bans[i].untilMs);
        QCOMPARE(read.bans[i].by, bans[i].by);
        QCOMPARE(read.bans[i].reason, bans[i].reason);
    }
    // CR LF line ends, as an editor on Windows might leave them, read the same.
    QString crlf = QString::fromStdString(text);
    // Line feeds within a reason are escaped in the file, so this changes line ends only.
    crlf.replace("\n", "\r\n");
    QCOMPARE(parseBanFile(crlf.toStdString()).bans.size(), bans.size());
}

// Each row is one bad line and the problem it must report. The number is 2 because the test puts
// one good line before it.
void TestBans::fileLinesPassedOver_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("four fields") << QByteArray("192.0.2.1\t2027-01-15T08:00:00Z\t-\tme")
                                 << "line 2: not five tab-separated fields";
    QTest::newRow("not an address") << QByteArray("example.org\t2027-01-15T08:00:00Z\t-\tme\twhy")
                                    << "line 2: not an address or range";
    QTest::newRow("bad since") << QByteArray("192.0.2.1\tyesterday\t-\tme\twhy")
                               << "line 2: a time that is not YYYY-MM-DDTHH:MM:SSZ";
    // The end may be a time or the - used in the other rows; a word such as never is not
    // understood.
    QTest::newRow("bad until") << QByteArray("192.0.2.1\t2027-01-15T08:00:00Z\tnever\tme\twhy")
                               << "line 2: a time that is not YYYY-MM-DDTHH:MM:SSZ";
    QTest::newRow("bad escape") << QByteArray("192.0.2.1\t2027-01-15T08:00:00Z\t-\tme\twhy\\q")
                                << "line 2: a backslash that starts no escape";
    // One hex digit after \x is too few; the escape is refused, not read as 4.
    QTest::newRow("short hex escape") << QByteArray("192.0.2.1\t2027-01-15T08:00:00Z\t-\tme\twhy\\x4")
                                      << "line 2: a backslash that starts no escape";
}

// One bad line must not cost the operator the other bans: parseBanFile() reports it and reads on.
void TestBans::fileLinesPassedOver()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, problem);
    // The lines around the bad one are kept.
    const QByteArray text = "198.51.100.1\t2027-01-15T08:00:00Z\t-\tme\tfirst\n" + line
        + "\n\n# a comment\n198.51.100.2\t2027-01-15T08:00:00Z\t-\tme\tlast";
    const BanFileContents read = parseBanFile(text.toStdString());
    // Exactly one problem also means that the empty line and the comment pass without a report.
    // The last line has no line feed and still counts as a ban.
    QCOMPARE(read.problems.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(read.problems.front()), problem);
    QCOMPARE(read.bans.size(), std::size_t(2));
    QCOMPARE(read.bans.back().reason, std::string("last"));
}

// fromAddress is the number of connections the address already has. The verdict travels as int, so
// the enum need not be registered with Qt's meta-type system.
void TestBans::admission_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("fromAddress");
    QTest::addColumn<int>("maxPerAddress");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("verdict");

    using Kind = Admission::Verdict::Kind;
    // A bound of 0 means no bound: 40 connections are no obstacle.
    QTest::newRow("anybody else") << "203.0.113.5" << 40 << 0 << qint64(Start) << int(Kind::Admitted);
    QTest::newRow("banned range") << "192.0.2.9" << 0 << 0 << qint64(Start) << int(Kind::Banned);
    // The time is exactly the ban's end, and the test never calls lapse(): the ban stops counting
    // by the clock alone.
    QTest::newRow("ban lapsed") << "192.0.2.9" << 0 << 0 << qint64(Start + 15 * Minute) << int(Kind::Admitted);
    QTest::newRow("within the bound") << "203.0.113.5" << 1 << 2 << qint64(Start) << int(Kind::Admitted);
    // With 2 connections and a bound of 2 the new one would be the third, so it is refused; with
    // 1, as above, it is let in.
    QTest::newRow("past the bound") << "203.0.113.5" << 2 << 2 << qint64(Start) << int(Kind::TooManyFromAddress);
    // 5 connections are past the bound of 2 as well, but the ban is the verdict, so its reason can
    // be given.
    QTest::newRow("a ban comes before the bound") << "192.0.2.9" << 5 << 2 << qint64(Start) << int(Kind::Banned);
}

void TestBans::admission()
{
    QFETCH(QString, address);
    QFETCH(int, fromAddress);
    QFETCH(int, maxPerAddress);
    QFETCH(qint64, now);
    QFETCH(int, verdict);
    Admission admission;
    admission.bans().set(ban("192.0.2.0/24", Start + 15 * Minute, "spam"));
    admission.setMaxPerAddress(std::size_t(maxPerAddress));
    const Admission::Verdict given = admission.admit(address.toStdString(), std::size_t(fromAddress), now);
    QCOMPARE(int(given.kind), verdict);
    // The ban pointer is set for a Banned verdict and null for the others, so it may be read only
    // after this distinction.
    QCOMPARE(given.ban != nullptr, given.kind == Admission::Verdict::Kind::Banned);
    if (given.ban)
        QCOMPARE(given.ban->reason, std::string("spam"));
}

QTEST_GUILESS_MAIN(TestBans)
#include "tst_bans.moc"
