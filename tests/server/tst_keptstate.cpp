// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator set while the server ran, across a restart of the server in this process:
// taken up over the options it replaced, unless the option or file changed since; dropped by
// forget; and a reload that takes a file's text only when the file changed.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "DesignedTexts.h"
#include "EventLog.h"
#include "KeptState.h"
#include "Server.h"

using namespace quellmark;

// Scripts a Server through a first run, destroys it and builds a second one on the same state
// directory, then checks what the second starts with. Each data row names the steps as short
// strings, which restart() and reload() turn into files, options and calls on the server. Both
// runs share the paths in directory and settingsFile, and started() turns these into command-line
// options. The first server has to be gone before the second starts, so scopes mark the end of a
// run.
class TestKeptState : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each data row as well as each plain test, so no row sees the state
    // another one kept.
    void init();
    void restart_data();
    void restart();
    void unreadableFileStartsFromTheOptions();
    void reload_data();
    void reload();

private:
    // A server with --state-dir (and --settings when a settings file is written), as started
    // with these further options.
    std::unique_ptr<Server> started(const QStringList &options = {});
    bool writeSettingsFile(const QByteArray &text);
    bool logged(const Server &server, const QString &text) const;

    // Held by pointer so that init() can swap in a new one; the old directory is deleted with its
    // contents.
    std::unique_ptr<QTemporaryDir> directory;
    // Empty until writeSettingsFile() runs; from then on started() passes --settings.
    QString settingsFile;
};

void TestKeptState::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    // Made here because unreadableFileStartsFromTheOptions() puts a file into it before any server
    // has run.
    QVERIFY(QDir(directory->path()).mkdir("state"));
    // One test object serves all rows, so the path left by the last row would point into a
    // directory that is gone.
    settingsFile.clear();
}

bool TestKeptState::writeSettingsFile(const QByteArray &text)
{
    settingsFile = directory->filePath("settings.txt");
    QFile file(settingsFile);
    // Truncating leaves no tail of a longer earlier text, and the file is closed on return, before
    // a server reads it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

std::unique_ptr<Server> TestKeptState::started(const QStringList &options)
{
    // The first entry takes the place of the program name, as in argv.
    QStringList arguments{"quellmark-server",
                          "--headless",
                          "--port",
                          "0",
                          "--control",
                          "",
                          "--dir",
                          directory->path(),
                          "--state-dir",
                          directory->filePath("state")};
    if (!settingsFile.isEmpty())
        arguments << "--settings" << settingsFile;
    const ServerOptionsResult parsed = parseServerOptions(arguments + options);
    // Options that do not parse give a null pointer, with the parser's message in the test output.
    if (!parsed.options)
        qWarning() << parsed.error;
    return parsed.options ? std::make_unique<Server>(*parsed.options, Server::Face::Headless) : nullptr;
}

bool TestKeptState::logged(const Server &server, const QString &text) const
{
    // A part of the entry is enough, so callers pass only the fixed words of a message.
    for (const LogEntry &entry : server.eventLog().entries())
        if (entry.text.contains(text))
            return true;
    return false;
}

void TestKeptState::restart_data()
{
    QTest::addColumn<QStringList>("run");  // what happens in the first run, in order
    QTest::addColumn<QStringList>("between");  // what changes before the second
    QTest::addColumn<QString>("status");  // what the second run starts with
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("welcome");
    QTest::addColumn<QByteArray>("settings");

    // The texts a row expects where neither the operator nor a settings file supplies one.
    const QByteArray welcome(DesignedWelcomeText.data());
    const QByteArray settings(DesignedSettingsText.data());
    QTest::newRow("nothing set: the options")
        << QStringList{} << QStringList{} << "looking" << QByteArray() << welcome << settings;
    // Announcing sets two items at once: the host, and the status from looking to running.
    QTest::newRow("host announced: host and running")
        << QStringList{"announce 10.0.0.1:27015"} << QStringList{} << "running" << QByteArray("10.0.0.1:27015")
        << welcome << settings;
    // The greeting host comes after the status and leaves it at waiting, unlike an announcement.
    // The CR LF line ends must come back byte for byte.
    QTest::newRow("every item set") << QStringList{"status waiting", "greet h:1", "welcome W\r\n", "settings S\r\n"}
                                    << QStringList{} << "waiting" << QByteArray("h:1") << QByteArray("W\r\n")
                                    << QByteArray("S\r\n");
    // The file holds A in both runs, so the operator's B wins. The entry "started with the file"
    // matches no step and changes nothing; it only tells the reader that the file is still there.
    QTest::newRow("an unchanged settings file leaves the kept text")
        << QStringList{"file A", "settings B"} << QStringList{"started with the file"} << "looking" << QByteArray()
        << welcome << QByteArray("B");
    // Each item is judged by itself: the file went from A to C, so B gives way to C, while the
    // kept waiting status stays.
    QTest::newRow("a changed settings file counts")
        << QStringList{"file A", "settings B", "status waiting"} << QStringList{"file C"} << "waiting" << QByteArray()
        << welcome << QByteArray("C");
    // The first run had no --status, so running in the second is a change and beats the kept
    // waiting.
    QTest::newRow("a changed --status counts") << QStringList{"status waiting"} << QStringList{"--status running"}
                                               << "running" << QByteArray() << welcome << settings;
    QTest::newRow("an unchanged --status leaves the kept one")
        << QStringList{"option --status running", "status waiting"} << QStringList{"--status running"} << "waiting"
        << QByteArray() << welcome << settings;
    QTest::newRow("forget: the options again") << QStringList{"announce 10.0.0.1:1", "forget"} << QStringList{}
                                               << "looking" << QByteArray() << welcome << settings;
    // Only what is set after forget returns: waiting is kept, but the host announced before it
    // stays dropped.
    QTest::newRow("set after forget is kept") << QStringList{"announce 10.0.0.1:1", "forget", "status waiting"}
                                              << QStringList{} << "waiting" << QByteArray() << welcome << settings;
    // The announcement made the status running, and that survives; the host h:2 and the text S do
    // not, although nothing called forget.
    QTest::newRow("another code page keeps the status alone")
        << QStringList{"announce h:2", "settings S"} << QStringList{"--codepage windows-1250"} << "running"
        << QByteArray() << welcome << settings;
}

void TestKeptState::restart()
{
    QFETCH(QStringList, run);
    QFETCH(QStringList, between);
    QFETCH(QString, status);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, welcome);
    QFETCH(QByteArray, settings);
    QStringList firstOptions;
    // Files and options must be ready before the server starts, so this pass picks them out
    // wherever they stand in the list. "option --status running" becomes the two arguments
    // "--status" and "running".
    for (const QString &step : run) {
        if (step.startsWith("file "))
            QVERIFY(writeSettingsFile(step.mid(5).toUtf8()));
        else if (step.startsWith("option "))
            firstOptions << step.mid(7).split(' ');
    }
    {
        std::unique_ptr<Server> server = started(firstOptions);
        QVERIFY(server);
        for (const QString &step : run) {
            // Everything after the first space, so a value may hold spaces itself; for "forget" it
            // is empty and unused.
            const QByteArray value = step.section(' ', 1).toUtf8();
            if (step.startsWith("announce "))
                server->announceGameHost(value.toStdString(), QStringLiteral("the operator"));
            else if (step.startsWith("greet "))
                server->setGreetingHost(value.toStdString());
            else if (step.startsWith("status "))
                server->setGameStatus(*gameStatusNamed(value.toStdString()));
            else if (step.startsWith("welcome "))
                server->setWelcomeText(value.toStdString());
            else if (step.startsWith("settings "))
                server->publishSettings(value.toStdString());
            else if (step == "forget")
                QVERIFY(server->forgetKeptState());
        }
    }  // a restart: what is kept is written by now
    // settingsFile still holds the path of the first run, so a row without a "file" change here
    // starts with the same file and text.
    QStringList secondOptions;
    for (const QString &change : between) {
        if (change.startsWith("file "))
            QVERIFY(writeSettingsFile(change.mid(5).toUtf8()));
        else if (change.startsWith("--"))
            secondOptions << change.split(' ');
    }
    const std::unique_ptr<Server> server = started(secondOptions);
    QVERIFY(server);
    QCOMPARE(QString::fromLatin1(gameStatusWord(server->gameStatus()).data()), status);
    QCOMPARE(QByteArray::fromStdString(server->gameHost()), host);
    QCOMPARE(QByteArray::fromStdString(server->welcomeText()), welcome);
    QCOMPARE(QByteArray::fromStdString(server->settingsText()), settings);
    // The log says what counts, whatever it is.
    QVERIFY(logged(*server, QStringLiteral("kept state")));
}

void TestKeptState::unreadableFileStartsFromTheOptions()
{
    QFile file(directory->filePath("state/kept-state"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Lacks the first line that the last check of this test looks for, so the server must refuse
    // the file.
    file.write("host=10.0.0.1\n");
    file.close();
    // Waiting differs from looking, the status without options, so the check shows that the option
    // was applied.
    const std::unique_ptr<Server> server = started({"--status", "waiting"});
    QCOMPARE(server->gameStatus(), GameStatus::Waiting);
    QVERIFY(logged(*server, QStringLiteral("cannot be read (not a kept state file of this version")));
    // The next change replaces it.
    server->setGameStatus(GameStatus::Running);
    // Opens the file anew on each call, so every poll sees what is under that name at the time.
    const auto contents = [&file] {
        QFile reading(file.fileName());
        return reading.open(QIODevice::ReadOnly) ? reading.readAll() : QByteArray();
    };
    // Polls while the event loop runs, since the write need not be done when setGameStatus()
    // returns.
    QTRY_VERIFY(contents().startsWith("quellmark-server kept state 1\n"));
}

void TestKeptState::reload_data()
{
    QTest::addColumn<bool>("setWhileRunning");  // settings set by the operator before the reload
    QTest::addColumn<QByteArray>("fileThen");  // the file at the reload
    QTest::addColumn<QByteArray>("settings");  // the text afterwards, and after a restart
    // A part of the expected log entry, as logged() matches it.
    QTest::addColumn<QString>("logLine");
    // Every row starts with A in the file. Here it still holds A at the reload, so the operator's
    // B stays.
    QTest::newRow("unchanged file, text set while running: it stays")
        << true << QByteArray("A") << QByteArray("B") << "the --settings file is unchanged; the settings text set";
    QTest::newRow("changed file, text set while running: the file's")
        << true << QByteArray("C") << QByteArray("C") << "settings sent: C";
    QTest::newRow("changed file: the file's") << false << QByteArray("C") << QByteArray("C") << "settings sent: C";
    QTest::newRow("unchanged file: nothing")
        << false << QByteArray("A") << QByteArray("A") << "reload: settings text unchanged; nothing sent";
}

void TestKeptState::reload()
{
    QFETCH(bool, setWhileRunning);
    QFETCH(QByteArray, fileThen);
    QFETCH(QByteArray, settings);
    QFETCH(QString, logLine);
    // Written before the start, so that both servers are given --settings.
    QVERIFY(writeSettingsFile("A"));
    {
        const std::unique_ptr<Server> server = started();
        if (setWhileRunning)
            server->publishSettings("B");
        QVERIFY(writeSettingsFile(fileThen));
        server->reloadTexts();
        QCOMPARE(QByteArray::fromStdString(server->settingsText()), settings);
        // The row's text is the failure message, so the output names the entry that was not found.
        QVERIFY2(logged(*server, logLine), qPrintable(logLine));
    }
    // The file is as the reload found it, so the restart must give the same text: in the row with
    // B and then C, the replaced B must not come back.
    const std::unique_ptr<Server> server = started();
    QCOMPARE(QByteArray::fromStdString(server->settingsText()), settings);
}

QTEST_GUILESS_MAIN(TestKeptState)
#include "tst_keptstate.moc"
