// SPDX-License-Identifier: GPL-3.0-or-later
// The command lines of quellmark-probe and quellmark-load: what each argument list yields, the
// options or the error, in the order the arguments come. Options are taken only spelled out in
// full: no abbreviations, no short options run together, and "--opt=value" only where the
// program has always taken it. Every row parses in the same process, after the rows before it.
#include <QtTest>

#include <string>
#include <vector>

#include "LoadOptions.h"
#include "ProbeOptions.h"

using quellmark::load::LoadOptions;
using quellmark::load::parseLoadOptions;
using quellmark::probe::parseProbeOptions;
using quellmark::probe::ProbeOptions;
using quellmark::probe::StdinUse;

namespace {

// argv for a parser: the program's name, then args, then the null pointer.
class Arguments
{
public:
    Arguments(const char *program, const QStringList &args)
    {
        // All strings are stored before any pointer is taken. Adding a string can move the earlier
        // ones in memory, short ones with their characters inside the object, and pointers taken
        // in the first loop would then dangle.
        texts_.push_back(program);
        for (const QString &arg : args)
            texts_.push_back(arg.toStdString());
        for (std::string &text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }

    // Counts the program's name but not the closing null pointer, as main() would receive it.
    int argc() const { return int(texts_.size()); }
    // Points into this object's own strings, so the object has to stay alive and in place while a
    // parser uses the array.
    char **argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char *> pointers_;
};

// The fields of o that differ from the defaults, in a fixed order.
QString describe(const ProbeOptions &o)
{
    // A default-constructed object supplies the defaults, so the rows need no change when a
    // default does, unless they use that very value. An option given its default value leaves no
    // trace in the description.
    const ProbeOptions d;
    QStringList fields;
    if (o.host != d.host)
        fields << "host=" + QString::fromStdString(o.host);
    if (o.port != d.port)
        fields << "port=" + QString::number(o.port);
    // Decided by the flag, not by comparing names: "--name=" asks for an empty name, which must
    // look different from no name at all. The quotes make it visible as name=''.
    if (o.sendName)
        fields << "name='" + QString::fromStdString(o.name) + "'";
    if (o.waitSeconds != d.waitSeconds)
        fields << "wait=" + QString::number(o.waitSeconds);
    if (o.connectTimeoutSeconds != d.connectTimeoutSeconds)
        fields << "connect-timeout=" + QString::number(o.connectTimeoutSeconds);
    if (o.quietGreeting)
        fields << "quiet-greeting";
    // The default prints nothing; of the other values, Always prints "stdin" and anything else
    // "no-stdin".
    if (o.stdinUse != d.stdinUse)
        fields << (o.stdinUse == StdinUse::Always ? "stdin" : "no-stdin");
    if (o.help)
        fields << "help";
    if (o.version)
        fields << "version";
    // Brackets mark where each line starts and ends, so one empty chat line shows as chat=[] while
    // no chat line shows nothing.
    if (!o.chatLines.empty()) {
        QString chat = "chat=";
        for (const std::string &line : o.chatLines)
            chat += "[" + QString::fromStdString(line) + "]";
        fields << chat;
    }
    return fields.join(' ');
}

QString describe(const LoadOptions &o)
{
    const LoadOptions d;
    QStringList fields;
    // Takes each number as a double, so one helper serves whole and fractional fields.
    // QString::number() then prints up to six significant digits: 20000 stays "20000", but 1000000
    // would become "1e+06", which matters for the expected text of new rows.
    const auto number = [&](const char *name, double value, double byDefault) {
        if (value != byDefault)
            fields << QString(name) + "=" + QString::number(value);
    };
    if (o.host != d.host)
        fields << "host=" + QString::fromStdString(o.host);
    // The order of these calls is the order of the fields in the result, whatever the order of the
    // arguments. Expected outcomes have to follow it.
    number("port", o.port, d.port);
    number("players", o.players, d.players);
    number("senders", o.senders, d.senders);
    number("rate", o.rate, d.rate);
    number("window", o.window, d.window);
    number("seconds", o.seconds, d.seconds);
    number("pid", o.pid, d.pid);
    number("idle-seconds", o.idleSeconds, d.idleSeconds);
    number("connect-window", o.connectWindow, d.connectWindow);
    number("phase-timeout", o.phaseTimeout, d.phaseTimeout);
    number("drain-seconds", o.drainSeconds, d.drainSeconds);
    // Empty means the plain chat load; the other modes name themselves here.
    if (!o.scenario.empty())
        fields << "scenario=" + QString::fromStdString(o.scenario);
    number("storm", o.stormNames, d.stormNames);
    number("flood", o.floodSeconds, d.floodSeconds);
    number("probe-ms", o.probeMs, d.probeMs);
    number("watch", o.watchSeconds, d.watchSeconds);
    number("line-rate", o.lineRate, d.lineRate);
    number("attackers", o.attackers, d.attackers);
    number("attack-bytes", o.attackBytes, d.attackBytes);
    number("attack-rate", o.attackRate, d.attackRate);
    number("control-clients", o.controlClients, d.controlClients);
    if (o.controlSocket != d.controlSocket)
        fields << "control-socket=" + QString::fromStdString(o.controlSocket);
    if (o.controlRequest != d.controlRequest)
        fields << "control-request=" + QString::fromStdString(o.controlRequest);
    number("control-in-flight", o.controlInFlight, d.controlInFlight);
    return fields.join(' ');
}

// What a probe command line yields: its options described, or "error: " and the error.
QString probeOutcome(const QStringList &args)
{
    // Arguments, options and error are new for each call, so anything carried over from one
    // command line to the next could come only from the parser itself.
    Arguments arguments("quellmark-probe", args);
    ProbeOptions options;
    std::string error;
    if (!parseProbeOptions(arguments.argc(), arguments.argv(), options, error))
        return "error: " + QString::fromStdString(error);
    return describe(options);
}

// The same for quellmark-load, whose parser ends with an empty error at --help.
QString loadOutcome(const QStringList &args)
{
    Arguments arguments("quellmark-load", args);
    LoadOptions options;
    std::string error;
    if (!parseLoadOptions(arguments.argc(), arguments.argv(), options, error))
        return error.empty() ? QString("help") : "error: " + QString::fromStdString(error);
    return describe(options);
}

const QString TooLong(1022, 'a');  // a byte more than a frame carries

}  // namespace

// The two tables turn a command line into one line of text, the changed options or the error, and
// compare it with the expected outcome. The last test mixes both parsers to show that neither
// leaves state behind for the next call.
class TestToolOptions : public QObject
{
    Q_OBJECT
private slots:
    void probeOptions_data();
    void probeOptions();
    void loadOptions_data();
    void loadOptions();
    void parsesAfreshAfterAnError();
};

void TestToolOptions::probeOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("outcome");

    // An empty outcome means success with every described field at its default.
    QTest::newRow("no arguments") << QStringList{} << "";
    QTest::newRow("values as separate arguments")
        << QStringList{"--host", "h.example",         "--port", "1234", "--name", "Al", "--wait",
                       "2.5",    "--connect-timeout", "0"}
        << "host=h.example port=1234 name='Al' wait=2.5 connect-timeout=0";
    // The argument is cut at the first equals sign, so "--name=Al=B" gives the name "Al=B".
    QTest::newRow("values after an equals sign")
        << QStringList{"--host=h.example", "--port=1234", "--name=Al=B", "--wait=2.5", "--connect-timeout=3"}
        << "host=h.example port=1234 name='Al=B' wait=2.5 connect-timeout=3";
    // An empty name is a valid value in both forms, unlike an empty host, which is reported below
    // as a missing value.
    QTest::newRow("empty name after an equals sign") << QStringList{"--name="} << "name=''";
    QTest::newRow("empty name as a separate argument") << QStringList{"--name", ""} << "name=''";
    QTest::newRow("flags") << QStringList{"--quiet-greeting", "--stdin", "--version"} << "quiet-greeting stdin version";
    QTest::newRow("the last of --stdin and --no-stdin counts") << QStringList{"--stdin", "--no-stdin"} << "no-stdin";
    QTest::newRow("-h") << QStringList{"-h"} << "help";
    // Parsing goes on after "--help", so the chat lines on both sides of it are collected.
    QTest::newRow("--help among chat lines") << QStringList{"a", "--help", "b"} << "help chat=[a][b]";
    // Because parsing goes on, an error after "-h" still wins. quellmark-load behaves the other
    // way and stops at the help option.
    QTest::newRow("help does not hide a later error")
        << QStringList{"-h", "--colour"} << "error: unknown option --colour";
    QTest::newRow("the last value counts") << QStringList{"--port", "1", "--port=2"} << "port=2";
    // Read as decimal; a leading zero does not switch to octal, where the digit 8 would be
    // invalid.
    QTest::newRow("the port's leading zeros") << QStringList{"--port", "00080"} << "port=80";

    // Chat lines: every argument that is no option, in their order, wherever they stand.
    QTest::newRow("chat lines around options keep their order")
        << QStringList{"one", "--name", "Al", "two", "--quiet-greeting", "three"}
        << "name='Al' quiet-greeting chat=[one][two][three]";
    QTest::newRow("a lone dash is a chat line") << QStringList{"-", "x"} << "chat=[-][x]";
    QTest::newRow("an empty argument is a chat line") << QStringList{""} << "chat=[]";
    // The first "--" ends the options and is dropped. A second one comes after that point and is a
    // chat line like any other, as are "--name" and "-h".
    QTest::newRow("after -- everything is a chat line")
        << QStringList{"a", "--", "--name", "-h", "--", "b"} << "chat=[a][--name][-h][--][b]";
    QTest::newRow("-- at the end") << QStringList{"a", "--"} << "chat=[a]";
    // The longest text that fits: with marker, letter and zero byte it makes a frame of 1024
    // bytes.
    QTest::newRow("a chat line of 1021 bytes")
        << QStringList{QString(1021, 'b')} << "chat=[" + QString(1021, 'b') + "]";

    // A value is the next argument, whatever it looks like.
    QTest::newRow("a value that looks like an option") << QStringList{"--name", "--wait"} << "name='--wait'";
    // Here "--" is used up as the name's value, so it does not end the options. The outcome has
    // one chat line, x, and no trace of a separator.
    QTest::newRow("a value of --") << QStringList{"--name", "--", "x"} << "name='--' chat=[x]";
    // The argument after "--host" is taken without being looked at, so no help is asked for.
    QTest::newRow("a value of -h") << QStringList{"--host", "-h"} << "host=-h";

    // Errors: the first in the order of the arguments.
    QTest::newRow("--host without its value") << QStringList{"--host"} << "error: --host needs a value";
    // An empty host can't be connected to and is treated as if the value were missing, in this
    // form and in the separate one.
    QTest::newRow("--host with an empty value") << QStringList{"--host="} << "error: --host needs a value";
    QTest::newRow("--host with an empty separate value") << QStringList{"--host", ""} << "error: --host needs a value";
    QTest::newRow("--name without its value")
        << QStringList{"--quiet-greeting", "--name"} << "error: --name needs a value";
    QTest::newRow("--connect-timeout without its value")
        << QStringList{"--connect-timeout"} << "error: --connect-timeout needs a value";
    QTest::newRow("port 0") << QStringList{"--port", "0"} << "error: --port takes a number from 1 to 65535, not '0'";
    QTest::newRow("port 65536") << QStringList{"--port=65536"}
                                << "error: --port takes a number from 1 to 65535, not '65536'";
    // Only digits are accepted. Many number parsers would take "+80" as 80, so the sign has to be
    // refused on purpose.
    QTest::newRow("port with a sign") << QStringList{"--port", "+80"}
                                      << "error: --port takes a number from 1 to 65535, not '+80'";
    QTest::newRow("empty port") << QStringList{"--port="} << "error: --port takes a number from 1 to 65535, not ''";
    QTest::newRow("negative wait") << QStringList{"--wait", "-1"}
                                   << "error: --wait takes a number of seconds from 0 to 86400, not '-1'";
    // The limit of 86400 seconds is 24 * 60 * 60, one day; this row is one second past it.
    QTest::newRow("connect timeout past a day") << QStringList{"--connect-timeout=86401"}
                                                << "error: --connect-timeout takes a number of seconds from 0 to "
                                                   "86400, not '86401'";
    QTest::newRow("unknown option") << QStringList{"--colour"} << "error: unknown option --colour";
    // The message names the part before the equals sign and leaves the value out.
    QTest::newRow("unknown option with a value") << QStringList{"--colour=red"} << "error: unknown option --colour";
    // Parsers in the style of getopt_long accept any prefix that fits one option, so "--ho" would
    // pass for "--host". A full match is required here, so that adding an option can't change the
    // meaning of an existing command line.
    QTest::newRow("abbreviation of --host") << QStringList{"--ho", "x"} << "error: unknown option --ho";
    QTest::newRow("abbreviation of --quiet-greeting") << QStringList{"--quiet"} << "error: unknown option --quiet";
    QTest::newRow("abbreviation with a value") << QStringList{"--po=1"} << "error: unknown option --po";
    // Both "--name" and "--no-stdin" begin with "--n". The message is still the plain one for an
    // unknown option, with no word about ambiguity.
    QTest::newRow("ambiguous abbreviation") << QStringList{"--n"} << "error: unknown option --n";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "error: unknown option -x";
    // The whole argument is reported, although its first letter alone is a valid option.
    QTest::newRow("short options run together") << QStringList{"-hx"} << "error: unknown option -hx";
    QTest::newRow("-h twice run together") << QStringList{"-hh"} << "error: unknown option -hh";
    QTest::newRow("-h with a value") << QStringList{"-h=1"} << "error: unknown option -h";
    QTest::newRow("--help with a value") << QStringList{"--help=yes"} << "error: unknown option --help";
    // A flag takes no value, not even an empty one. With an equals sign attached it counts as an
    // unknown option, and the sign is left out of the message.
    QTest::newRow("--stdin with an empty value") << QStringList{"--stdin="} << "error: unknown option --stdin";
    QTest::newRow("three dashes") << QStringList{"---"} << "error: unknown option ---";
    // The part before the equals sign is "--", but the argument as a whole is not the separator,
    // so it is an unknown option.
    QTest::newRow("an equals sign right after the dashes") << QStringList{"--=x"} << "error: unknown option --";
    QTest::newRow("chat line too long") << QStringList{TooLong}
                                        << "error: chat line 1 is 1022 bytes; a frame carries at most 1021";
    // The number counts chat lines, not arguments: the long one is the fourth argument but the
    // second chat line.
    QTest::newRow("the second chat line too long") << QStringList{"a", "--name", "Al", TooLong}
                                                   << "error: chat line 2 is 1022 bytes; a frame carries at most 1021";
    QTest::newRow("chat line after -- too long")
        << QStringList{"--", TooLong} << "error: chat line 1 is 1022 bytes; a frame carries at most 1021";
    QTest::newRow("name too long") << QStringList{"--name", TooLong}
                                   << "error: --name is 1022 bytes; a frame carries at most 1021";
    // Lengths are checked as the arguments come, not after all of them are read. This row and the
    // one with the order reversed each expect the error of whichever stands first.
    QTest::newRow("a long chat line before a bad option")
        << QStringList{TooLong, "--port", "0"} << "error: chat line 1 is 1022 bytes; a frame carries at most 1021";
    QTest::newRow("a bad option before a long chat line")
        << QStringList{"--port", "0", TooLong} << "error: --port takes a number from 1 to 65535, not '0'";
}

void TestToolOptions::probeOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, outcome);
    QCOMPARE(probeOutcome(args), outcome);
}

void TestToolOptions::loadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("outcome");

    // Unlike the probe, this program can't run on defaults alone: a plain load needs either a rate
    // or a window.
    QTest::newRow("no arguments") << QStringList{} << "error: give one of --rate and --window";
    QTest::newRow("a rate") << QStringList{"--rate", "10"} << "rate=10";
    QTest::newRow("a window") << QStringList{"--window", "32"} << "window=32";
    // Each value differs from its default, since one that did not would be missing from the
    // outcome. The rate is left out because it excludes the window.
    QTest::newRow("every option of the chat load")
        << QStringList{"--host",          "127.0.0.2", "--port",          "1", "--players",        "20000",
                       "--senders",       "5",         "--window",        "4", "--seconds",        "0",
                       "--pid",           "42",        "--idle-seconds",  "2", "--connect-window", "7",
                       "--phase-timeout", "0.1",       "--drain-seconds", "9", "--probe-ms",       "5"}
        << "host=127.0.0.2 port=1 players=20000 senders=5 window=4 seconds=0 pid=42 idle-seconds=2 "
           "connect-window=7 phase-timeout=0.1 drain-seconds=9 probe-ms=5";
    // Repeating one option is no conflict; the later value replaces the earlier.
    QTest::newRow("the last value counts") << QStringList{"--rate", "1", "--rate", "2"} << "rate=2";
    // The mode brings its own player count and sets the senders to 0, so both show up although
    // neither was given.
    QTest::newRow("storm") << QStringList{"--storm", "10"} << "players=1000 senders=0 scenario=storm storm=10";
    // A player count given explicitly is kept in place of the mode's 1000.
    QTest::newRow("flood with its players")
        << QStringList{"--players", "5", "--flood", "2"} << "players=5 senders=0 scenario=flood flood=2";
    // 101 players are just enough for 100 senders and the probe. The attack rate of 15 is missing
    // from the outcome because it equals the default.
    QTest::newRow("watch with attackers")
        << QStringList{"--watch", "20",          "--senders", "100",           "--players",
                       "101",     "--attackers", "3",         "--attack-rate", "15"}
        << "players=101 senders=100 scenario=watch watch=20 attackers=3";
    // No players field appears, so this mode leaves the default count alone, unlike the storm.
    QTest::newRow("watch with its players by default")
        << QStringList{"--watch", "5", "--line-rate", "50", "--senders", "1"}
        << "senders=1 scenario=watch watch=5 line-rate=50";
    // The number given to "--readers" ends up as the player count; the scenario's name is all that
    // tells this mode from others.
    QTest::newRow("readers") << QStringList{"--readers", "300", "--host", "198.18.0.1"}
                             << "host=198.18.0.1 players=300 senders=0 scenario=readers";
    // The request is one argument that contains a space, and it must arrive undivided.
    QTest::newRow("control clients")
        << QStringList{"--control-clients", "63", "--control-socket", "/run/c", "--control-request", "events 10000"}
        << "senders=0 scenario=control control-clients=63 control-socket=/run/c control-request=events 10000";
    QTest::newRow("-h") << QStringList{"-h"} << "help";
    QTest::newRow("--help after options") << QStringList{"--rate", "1", "--help"} << "help";
    // Help ends the parsing at once, so the bad port behind it is not looked at. In the next row
    // the bad port comes first and is reported.
    QTest::newRow("help before a bad value") << QStringList{"-h", "--port", "0"} << "help";
    QTest::newRow("a bad value before help") << QStringList{"--port", "0", "-h"} << "error: bad value for --port: 0";
    // A value is taken before it could be seen as an option, so "--help" becomes the host and the
    // rate is still read.
    QTest::newRow("a value of --help") << QStringList{"--host", "--help", "--rate", "1"} << "host=--help rate=1";
    QTest::newRow("a value of -h") << QStringList{"--host", "-h", "--rate", "1"} << "host=-h rate=1";
    QTest::newRow("a value of --") << QStringList{"--host", "--", "--rate", "1"} << "host=-- rate=1";

    QTest::newRow("both rate and window")
        << QStringList{"--rate", "1", "--window", "1"} << "error: give one of --rate and --window";
    // One check covers both modes and both conditions, so a rate with "--storm" gives the same
    // text as a single player with "--flood" in the next row.
    QTest::newRow("storm with a rate") << QStringList{"--storm", "3", "--rate", "1"}
                                       << "error: --storm and --flood need 2 players at least and neither --rate nor "
                                          "--window";
    QTest::newRow("flood with one player") << QStringList{"--flood", "3", "--players", "1"}
                                           << "error: --storm and --flood need 2 players at least and neither --rate "
                                              "nor --window";
    QTest::newRow("control clients without the socket")
        << QStringList{"--control-clients", "3"} << "error: --control-clients needs --control-socket";
    // The probe needs a player of its own: 10 senders and the probe would take 11 of the 10
    // players.
    QTest::newRow("watch with no room for its senders")
        << QStringList{"--watch", "1", "--players", "10", "--senders", "10"}
        << "error: --watch takes neither --rate nor --window, and --senders besides the probe among --players";
    // This limit is looser than that of "--watch": as many senders as players would be allowed
    // here, and 4 of 3 is one too many.
    QTest::newRow("more senders than players")
        << QStringList{"--rate", "1", "--players", "3", "--senders", "4"} << "error: --senders cannot exceed --players";
    QTest::newRow("idle seconds without a pid")
        << QStringList{"--rate", "1", "--idle-seconds", "1"} << "error: --idle-seconds needs --pid";
    QTest::newRow("port 65536") << QStringList{"--port", "65536", "--rate", "1"}
                                << "error: bad value for --port: 65536";
    QTest::newRow("negative seconds") << QStringList{"--seconds", "-1"} << "error: bad value for --seconds: -1";
    // The message ends in a space because the empty value is printed after the colon.
    QTest::newRow("empty rate") << QStringList{"--rate", ""} << "error: bad value for --rate: ";
    QTest::newRow("players not a number") << QStringList{"--players", "many"} << "error: bad value for --players: many";

    // Each option is followed by its value: a last argument has none.
    QTest::newRow("an option without its value")
        << QStringList{"--rate", "1", "--seconds"} << "error: --seconds needs a value";
    // The missing value is noticed before the name is looked up, so an unknown option in last
    // place is not called unknown.
    QTest::newRow("an unknown option last")
        << QStringList{"--rate", "1", "--colour"} << "error: --colour needs a value";
    // For a last argument the dashes decide: two in front give "needs a value", while "stray" and
    // "-x" are called unexpected.
    QTest::newRow("a stray argument last") << QStringList{"--rate", "1", "stray"} << "error: unexpected argument stray";
    QTest::newRow("an unknown short option last")
        << QStringList{"--rate", "1", "-x"} << "error: unexpected argument -x";
    // This parser gives "--" no special meaning. It begins with two dashes and is treated like an
    // option waiting for its value.
    QTest::newRow("-- last") << QStringList{"--rate", "1", "--"} << "error: -- needs a value";
    QTest::newRow("an unknown option") << QStringList{"--colour", "red", "--rate", "1"}
                                       << "error: unknown option --colour";
    // With another argument behind it, "stray" is read as the name of an option and "--rate" as
    // its value, so the lookup of the name fails.
    QTest::newRow("a stray argument") << QStringList{"stray", "--rate", "1"} << "error: unknown option stray";
    QTest::newRow("a lone dash") << QStringList{"-", "--rate", "1"} << "error: unknown option -";
    QTest::newRow("-- before options") << QStringList{"--", "--rate", "1"} << "error: unknown option --";
    QTest::newRow("abbreviation") << QStringList{"--rat", "1"} << "error: unknown option --rat";
    QTest::newRow("short options run together") << QStringList{"-hx", "--rate", "1"} << "error: unknown option -hx";
    QTest::newRow("short options run together last")
        << QStringList{"--rate", "1", "-hx"} << "error: unexpected argument -hx";
    QTest::newRow("an unknown short option") << QStringList{"-x", "1"} << "error: unknown option -x";
    // The argument is not cut at the equals sign, so "--rate=1" as a whole is the unknown name.
    // The probe's parser accepts this form.
    QTest::newRow("a value after an equals sign")
        << QStringList{"--rate=1", "--seconds", "2"} << "error: unknown option --rate=1";
    // The same argument in last place runs into the check for a missing value first, hence the
    // other message.
    QTest::newRow("a value after an equals sign last") << QStringList{"--rate=1"} << "error: --rate=1 needs a value";
    QTest::newRow("--help with a value") << QStringList{"--help=1", "--rate", "1"} << "error: unknown option --help=1";
}

void TestToolOptions::loadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, outcome);
    QCOMPARE(loadOutcome(args), outcome);
}

void TestToolOptions::parsesAfreshAfterAnError()
{
    // An error inside an argument ("-hx" after its h, a value missing at the end) leaves
    // nothing behind for the next command line.
    for (int round = 0; round < 2; ++round) {
        // Command-line parsers may keep their position in static variables, and stopping in the
        // middle of "-hx" would leave such a position inside the argument. The calls alternate
        // errors and good lines of both programs so that leftovers would show.
        QCOMPARE(probeOutcome({"-hx"}), "error: unknown option -hx");
        QCOMPARE(probeOutcome({"--name"}), "error: --name needs a value");
        QCOMPARE(probeOutcome({"a", "--", "b"}), "chat=[a][b]");
        QCOMPARE(probeOutcome({"--wait", "3", "c"}), "wait=3 chat=[c]");
        QCOMPARE(loadOutcome({"-hx", "--rate", "1"}), "error: unknown option -hx");
        QCOMPARE(loadOutcome({"--rate"}), "error: --rate needs a value");
        QCOMPARE(loadOutcome({"--rate", "3"}), "rate=3");
        // Help is the last call of a round, so the second round also tests the first call after a
        // line that asked for help.
        QCOMPARE(probeOutcome({"x", "-h"}), "help chat=[x]");
    }
}

QTEST_GUILESS_MAIN(TestToolOptions)
#include "tst_tool_options.moc"
