// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: each option's default, good and bad values, the text files, help and version.
#include <QtTest>

#include "ServerOptions.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quellmark;

namespace {

// The system's words for a file that is not there, as a failed open reports them: strerror's;
// on Windows FormatMessage's for ERROR_FILE_NOT_FOUND, in the user's language.
QString missingFileWords()
{
#ifdef Q_OS_WIN
    // FormatMessageW allocates the text itself and stores its address here, so the call gets the
    // address of this pointer, cast to a plain buffer's type. LocalFree has to follow.
    wchar_t *buffer = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // The copy has to be made before LocalFree. Trimming drops the line break that ends a system
    // message.
    QString words = QString::fromWCharArray(buffer).trimmed();
    ::LocalFree(buffer);
    // The expected errors are compared whole, and they carry no full stop after the system's
    // words.
    while (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    return words;
#else
    return QStringLiteral("No such file or directory");
#endif
}

// The size is passed along, so zero bytes inside the string are shown too. The bytes 4a fc give
// "4a fc".
QString hex(const std::string &s)
{
    return QString::fromLatin1(QByteArray(s.data(), qsizetype(s.size())).toHex(' '));
}

// These words are the ones --status takes. A value outside the three cases gives "?", which no row
// expects, so the comparison fails.
QString statusName(GameStatus status)
{
    switch (status) {
    case GameStatus::Looking:
        return QStringLiteral("looking");
    case GameStatus::Waiting:
        return QStringLiteral("waiting");
    case GameStatus::Running:
        return QStringLiteral("running");
    }
    return QStringLiteral("?");
}

// Keeps a file that was not given apart from one that was empty: "-" for no value, "[]" for a
// value of no bytes.
QString text(const std::optional<std::string> &bytes)
{
    return bytes ? QLatin1Char('[') + hex(*bytes) + QLatin1Char(']') : QStringLiteral("-");
}

// Every value in one line, so that a row also catches an option that disturbs another.
QString describe(const ServerOptions &o)
{
    // Each arg() call fills the lowest markers still open, so the values must follow the order of
    // the numbers: headless %1, port %2, the six strings %3 to %8, inputLimit %9.
    return QStringLiteral(
               "headless=%1 port=%2 dir=%3 codepage=%4 welcome=%5 settings=%6 status=%7 host=[%8] inputlimit=%9")
               .arg(o.headless)
               .arg(o.port)
               .arg(o.dumpDirectory, o.codePage.name(), text(o.welcome), text(o.settings), statusName(o.status),
                    hex(o.host))
               .arg(o.inputLimit)
        + QStringLiteral(" listen=%1")
              .arg(o.listenAddress.empty() ? QStringLiteral("-") : QString::fromStdString(o.listenAddress))
        + QStringLiteral(" control=%1 group=[%2]")
              .arg(o.controlPath ? QLatin1Char('[') + *o.controlPath + QLatin1Char(']') : QStringLiteral("-"),
                   o.controlGroup)
        + QStringLiteral(" state=[%1] peraddress=%2").arg(o.stateDirectory).arg(o.maxPerAddress);
}

// What describe() gives for a command line without options. Names, order and spacing must agree
// with it exactly, so a new option has to be added in both places.
const QString Defaults = QStringLiteral(
    "headless=0 port=27030 dir=. codepage=windows-1252 welcome=- settings=- status=looking host=[] inputlimit=1 "
    "listen=- control=- group=[] state=[] peraddress=0");

// With "port" and "80" the result is Defaults with port=80 and the other fields untouched. Rows
// that change two fields add a replace() of their own.
QString withDefaults(const QString &key, const QString &value)
{
    QString line = Defaults;
    const QRegularExpression field(QStringLiteral("\\b%1=(\\[[^]]*\\]|\\S+)").arg(key));
    if (!field.match(line).hasMatch())
        qFatal("no field %s", qPrintable(key));  // a typo in a row
    // Each key stands once in Defaults, so one field changes. A backslash with a digit in the new
    // value would be read as a reference to the captured text.
    line.replace(field, key + QLatin1Char('=') + value);
    return line;
}

}  // namespace

// Qt Test runs initTestCase() first and calls a test once for each row its _data namesake adds.
// The tests share the files in m_dir and look at the ServerOptionsResult that parse() returns.
class TestServerOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
    void rejectsUnreadableFile();
    void showsHelp_data();
    void showsHelp();
    void showsVersion();

private:
    ServerOptionsResult parse(QStringList arguments) const;

    // Its path differs from run to run, so rows write $D and the tests translate in both
    // directions. It is deleted with its contents when the object goes.
    QTemporaryDir m_dir;
};

void TestServerOptions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A failed check inside the lambda leaves only the lambda, so the following files are still
    // written. The failure counts for initTestCase() all the same, and Qt then runs none of the
    // tests.
    const auto write = [this](const char *name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    write("welcome.txt", QByteArray("Hallo J\xfcrgen\r\n"));
    write("settings.txt", QByteArray("e-Mail:\r\n\xff\x80"));
    write("empty.txt", QByteArray());
    write("largest.txt", QByteArray(MaxTextFileBytes, 'x'));
    write("too-large.txt", QByteArray(MaxTextFileBytes + 1, 'x'));
    // The length is given because a construction from the literal alone would stop at the first
    // zero byte and leave just "H".
    write("utf16.txt", QByteArray("H\0i\0", 4));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
#ifndef Q_OS_WIN
    // Opening a FIFO for reading waits for a writer: read, it would hang the parsing.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
#endif
}

// Arguments name fixture files as $D/...; the program name comes first, as main() gets it.
ServerOptionsResult TestServerOptions::parse(QStringList arguments) const
{
    // The list is the function's own copy, so it can be changed in place. "$D/sub" becomes the
    // path of the real directory; an argument without $D stays as it is.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("$D"), m_dir.path());
    arguments.prepend(QStringLiteral("/usr/bin/quellmark-server"));
    return parseServerOptions(arguments);
}

void TestServerOptions::accepts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const QStringList &arguments, const QString &expected) {
        QTest::newRow(name) << arguments << expected;
    };
    row("no options", {}, Defaults);
    row("headless", {"--headless"}, withDefaults("headless", "1"));
    row("port 0, the system picks", {"--port", "0"}, withDefaults("port", "0"));
    row("port 65535", {"--port", "65535"}, withDefaults("port", "65535"));
    row("port with equals sign", {"--port=8080"}, withDefaults("port", "8080"));
    row("port with leading zeros", {"--port", "00080"}, withDefaults("port", "80"));
    row("port given twice, last wins", {"--port", "1", "--port", "2"}, withDefaults("port", "2"));
    // The whole word is one long name here, not the short options p, o, r and t bundled together.
    row("single dash long option", {"-port", "4000"}, withDefaults("port", "4000"));
    row("dir", {"--dir", "$D/sub"}, withDefaults("dir", "$D/sub"));
    row("dir with trailing slash", {"--dir", "$D/sub/"}, withDefaults("dir", "$D/sub/"));
    row("code page 1250", {"--codepage", "windows-1250"}, withDefaults("codepage", "windows-1250"));
    // The code page is found by an alias in capitals, but the options describe it by its own name,
    // windows-1251.
    row("code page upper case alias", {"--codepage", "CP1251"}, withDefaults("codepage", "windows-1251"));
    row("status waiting", {"--status", "waiting"}, withDefaults("status", "waiting"));
    row("status running", {"--status", "running"}, withDefaults("status", "running"));
    row("status looking", {"--status", "looking"}, Defaults);
    row("welcome file bytes unchanged", {"--welcome", "$D/welcome.txt"},
        withDefaults("welcome", "[48 61 6c 6c 6f 20 4a fc 72 67 65 6e 0d 0a]"));
    row("settings file bytes unchanged", {"--settings", "$D/settings.txt"},
        withDefaults("settings", "[65 2d 4d 61 69 6c 3a 0d 0a ff 80]"));
    row("empty welcome file", {"--welcome", "$D/empty.txt"}, withDefaults("welcome", "[]"));
    row("host in 1252", {"--host", "Jürgen:27015"}, withDefaults("host", "[4a fc 72 67 65 6e 3a 32 37 30 31 35]"));
    row("input limit lifted", {"--no-input-limit"}, withDefaults("inputlimit", "0"));
    // The host can only be turned into bytes once the code page is settled, after all options are
    // read: ü is the one byte fc in windows-1252 but c3 bc in UTF-8. withDefaults() changes one
    // field, hence the second replace.
    row("host in utf-8, code page after it", {"--host", "ü", "--codepage", "utf-8"},
        withDefaults("host", "[c3 bc]").replace("windows-1252", "UTF-8"));
    row("host empty", {"--host", ""}, Defaults);
    row("listen on one IPv4 address", {"--listen", "127.0.0.1"}, withDefaults("listen", "127.0.0.1"));
    row("listen on every IPv6 and IPv4 address", {"--listen", "::"}, withDefaults("listen", "::"));
    row("listen on IPv6 loopback", {"--listen", "::1"}, withDefaults("listen", "::1"));
    // initTestCase() makes no file of this name, so the path is accepted without anything being
    // there.
    row("control socket", {"--control", "$D/control"}, withDefaults("control", "[$D/control]"));
    // An empty path counts as given, so the field is "[]" and not the "-" of an option left out.
    row("no control socket", {"--control", ""}, withDefaults("control", "[]"));
    // With the group named first, the check that a control path goes with it has to wait until all
    // options are read.
    row("control socket with its group", {"--control-group", "quellmark", "--control", "/run/q/control"},
        withDefaults("control", "[/run/q/control]").replace("group=[]", "group=[quellmark]"));
    row("state directory", {"--state-dir", "$D/sub"}, withDefaults("state", "[$D/sub]"));
    row("two players per address", {"--max-per-address", "2"}, withDefaults("peraddress", "2"));
}

void TestServerOptions::accepts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    const ServerOptionsResult result = parse(arguments);
    QCOMPARE(result.error, QString());
    QCOMPARE(int(result.action), int(ServerOptionsResult::Action::Run));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.output.isEmpty());
    QVERIFY(result.options);
    // The real path is turned back into $D, since the rows were written without knowing it.
    QCOMPARE(describe(*result.options).replace(m_dir.path(), QStringLiteral("$D")), expected);
}

void TestServerOptions::rejects_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const auto row = [](const char *name, const QStringList &arguments, const QString &error) {
        QTest::newRow(name) << arguments << error;
    };
    row("port above 65535", {"--port", "70000"}, "--port '70000': not a port number from 0 to 65535");
    row("port 65536", {"--port", "65536"}, "--port '65536': not a port number from 0 to 65535");
    // The value starts with a dash and is still taken as the value of --port, not as an unknown
    // option.
    row("port negative", {"--port", "-1"}, "--port '-1': not a port number from 0 to 65535");
    row("port not a number", {"--port", "abc"}, "--port 'abc': not a port number from 0 to 65535");
    row("port with sign", {"--port", "+80"}, "--port '+80': not a port number from 0 to 65535");
    row("port with blank", {"--port", " 80"}, "--port ' 80': not a port number from 0 to 65535");
    row("port empty", {"--port="}, "--port '': not a port number from 0 to 65535");
    // 0x50 is 80, which would be a valid port if the prefix were understood; hexadecimal is
    // refused even so.
    row("port in hex", {"--port", "0x50"}, "--port '0x50': not a port number from 0 to 65535");
    // 4294967376 is 2^32 + 80, so a number cut to 32 bits would pass as port 80.
    row("port overflowing 32 bits", {"--port", "4294967376"}, "--port '4294967376': not a port number from 0 to 65535");
    row("port without value", {"--port"}, "Missing value after '--port'. (see --help)");
    row("unknown status", {"--status", "paused"}, "--status 'paused': not one of looking, waiting, running");
    row("status in capitals", {"--status", "Running"}, "--status 'Running': not one of looking, waiting, running");
    row("unknown code page", {"--codepage", "windows-9999"}, "--codepage 'windows-9999': unknown code page");
    row("code page not 8-bit", {"--codepage", "UTF-16"}, "--codepage 'UTF-16': unknown code page");
    row("listen on a name", {"--listen", "localhost"}, "--listen 'localhost': not an IPv4 or IPv6 address");
    row("listen on an address with port", {"--listen", "127.0.0.1:27030"},
        "--listen '127.0.0.1:27030': not an IPv4 or IPv6 address");
    row("listen empty", {"--listen="}, "--listen '': not an IPv4 or IPv6 address");
    row("dir missing", {"--dir", "$D/nowhere"}, "--dir '$D/nowhere': not a directory");
    row("dir is a file", {"--dir", "$D/empty.txt"}, "--dir '$D/empty.txt': not a directory");
    row("dir empty", {"--dir", ""}, "--dir '': not a directory");
    row("welcome missing", {"--welcome", "$D/nothing.txt"},
        "--welcome '$D/nothing.txt': cannot be read: " + missingFileWords());
    row("settings missing", {"--settings", "$D/nothing.txt"},
        "--settings '$D/nothing.txt': cannot be read: " + missingFileWords());
    row("welcome is a directory", {"--welcome", "$D/sub"}, "--welcome '$D/sub': a directory, not a file");
#ifdef Q_OS_WIN
    row("settings is a device", {"--settings", "NUL"}, "--settings 'NUL': a device, not a regular file");
#else
    row("welcome is a FIFO", {"--welcome", "$D/fifo"}, "--welcome '$D/fifo': a FIFO, not a regular file");
    // /dev/zero has no end and could be read forever, so the kind of file has to be settled before
    // its contents are read.
    row("settings is a device", {"--settings", "/dev/zero"}, "--settings '/dev/zero': a device, not a regular file");
    row("welcome empty name", {"--welcome", ""}, "--welcome '': cannot be read: No such file or directory");
#endif
    row("settings too large", {"--settings", "$D/too-large.txt"},
        "--settings '$D/too-large.txt': larger than 65536 bytes");
    row("welcome with zero bytes", {"--welcome", "$D/utf16.txt"},
        "--welcome '$D/utf16.txt': holds a zero byte (not a text in an 8-bit code page)");
#ifndef Q_OS_WIN
    // This file passes as a regular one and opens, but reading at its start fails because address
    // 0 is not mapped. The row reaches the error of the read, not the one of the open.
    row("welcome whose reading fails", {"--welcome", "/proc/self/mem"},
        "--welcome '/proc/self/mem': cannot be read: Input/output error");
    // The line break is shown as "?", which keeps the error on one line. The file does not exist,
    // so the name is what matters here.
    row("file name with line break", {"--welcome", "$D/a\nb"},
        "--welcome '$D/a?b': cannot be read: No such file or directory");
#endif
    row("control group without a control socket", {"--control-group", "quellmark"},
        "--control-group needs --control PATH");
    // An empty path counts as no control socket here, although accepts_data() has it described as
    // given.
    row("control group with no control socket", {"--control", "", "--control-group", "quellmark"},
        "--control-group needs --control PATH");
    row("control group empty", {"--control", "$D/control", "--control-group", ""},
        "--control-group: a group name is needed");
    row("state directory missing", {"--state-dir", "$D/nowhere"}, "--state-dir '$D/nowhere': not a directory");
    row("state directory is a file", {"--state-dir", "$D/empty.txt"}, "--state-dir '$D/empty.txt': not a directory");
    row("no players per address", {"--max-per-address", "0"}, "--max-per-address '0': not a number from 1 to 999999");
    row("players per address not a number", {"--max-per-address", "two"},
        "--max-per-address 'two': not a number from 1 to 999999");
    row("players per address negative", {"--max-per-address", "-2"},
        "--max-per-address '-2': not a number from 1 to 999999");
    row("unknown option", {"--verbose"}, "Unknown option 'verbose'. (see --help)");
    row("unknown short option", {"-x"}, "Unknown option 'x'. (see --help)");
    row("value given to a flag", {"--headless=yes"}, "Unexpected value after '--headless'. (see --help)");
    row("stray argument", {"--headless", "now"}, "unexpected argument 'now' (see --help)");
    // The port is good; the unknown option is what fails. It wins over --help, while a bad value
    // such as port 70000 gives way to help in showsHelp_data().
    row("bad value before help", {"--port", "1", "--bogus", "--help"}, "Unknown option 'bogus'. (see --help)");
}

void TestServerOptions::rejects()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    const ServerOptionsResult result = parse(arguments);
    QCOMPARE(int(result.action), int(ServerOptionsResult::Action::Fail));
    QCOMPARE(result.exitCode, 2);
    QVERIFY(!result.options);
    QVERIFY(result.output.isEmpty());
    QCOMPARE(QString(result.error).replace(m_dir.path(), QStringLiteral("$D")),
             QStringLiteral("quellmark-server: ") + error);
}

void TestServerOptions::rejectsUnreadableFile()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' access lists, which Qt's permissions do not set (only the read-only attribute)");
#else
    if (geteuid() == 0)
        QSKIP("root reads every file whatever its permissions");
#endif
    const QString path = m_dir.filePath(QStringLiteral("secret.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // No permission is left, not even the owner's, so opening the file for reading fails. Its
    // empty contents do not matter.
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));

    const ServerOptionsResult result = parse({QStringLiteral("--welcome"), path});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.error,
             QStringLiteral("quellmark-server: --welcome '%1': cannot be read: Permission denied").arg(path));
}

void TestServerOptions::showsHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("help wins over a bad value") << QStringList{"--port", "70000", "--help"};
    QTest::newRow("help wins over version") << QStringList{"--version", "--help"};
}

void TestServerOptions::showsHelp()
{
    QFETCH(QStringList, arguments);

    const ServerOptionsResult result = parse(arguments);
    QCOMPARE(int(result.action), int(ServerOptionsResult::Action::ShowHelp));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!result.options);
    QVERIFY(result.error.isEmpty());
    QVERIFY2(result.output.startsWith(QStringLiteral("Usage: quellmark-server [options]\n")),
             qPrintable(result.output));
    QVERIFY(result.output.endsWith(QLatin1Char('\n')));
    // Only these words are looked for, so the layout of the help text may change. The value names
    // in angle brackets are part of the check.
    for (const char *option : {"--headless", "--port <N>", "--listen <ADDRESS>", "--dir <PATH>", "--codepage <NAME>",
                               "--welcome <FILE>", "--settings <FILE>", "--status <looking|waiting|running>",
                               "--host <TEXT>", "--control <PATH>", "--control-group <GROUP>", "--help", "--version"})
        QVERIFY2(result.output.contains(QLatin1String(option)), option);
}

// The bad port "x" is passed over: asking for the version wins over a bad value, as asking for
// help does.
void TestServerOptions::showsVersion()
{
    const ServerOptionsResult result =
        parse({QStringLiteral("--version"), QStringLiteral("--port"), QStringLiteral("x")});
    QCOMPARE(int(result.action), int(ServerOptionsResult::Action::ShowVersion));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!result.options);
    // QUELLMARK_VERSION has to be a string literal, because the compiler joins it with the two
    // texts beside it.
    QCOMPARE(result.output, QStringLiteral("quellmark-server " QUELLMARK_VERSION "\n"));
}

QTEST_GUILESS_MAIN(TestServerOptions)
#include "tst_serveroptions.moc"
