// SPDX-License-Identifier: GPL-3.0-or-later
// Who may use the control socket, and the care taken with its file: users outside its group are
// refused (by the file's mode, and by the server itself when the mode would let them in); a
// stale socket is taken over, a live one or anything that is not a socket never.
#include <QtTest>

#include <QFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ControlFixture.h"
#include "ControlPlace.h"
#include "ControlSocketFile.h"
#include "RawControl.h"

using namespace quellmark;

namespace {

// Uses lstat, so a symbolic link is judged by itself and not by what it points to. The mask 07777
// drops the file type and keeps the permission, set-id and sticky bits. A path that cannot be
// examined gives 0, which no mode expected in these tests equals, so a missing file fails the
// comparison.
mode_t modeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Again lstat: a link that leads to a socket does not count as one, which lets the tests tell a
// replaced link from its target.
bool isSocket(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Leaves a socket file behind as a killed server does: bound, then closed without unlinking.
bool makeStaleSocket(const QString &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so that the copied path is followed by a null byte. The copy itself checks no
    // length: the path has to be shorter than sun_path, which a name directly in a temporary
    // directory normally is.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    // The bind alone creates the file. There is no listen, and after the close no process holds
    // the socket, so a connect to the path is refused although the file still exists.
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

// A place as --control would ask for it: an explicit path that is required. The group stays at its
// default unless the caller sets it afterwards, as refusals() does.
ControlPlace at(const QString &path)
{
    ControlPlace place;
    place.path = path;
    place.required = true;
    return place;
}

}  // namespace

// Only permissions() runs a whole server with quellmark-ctl as its client. place() checks just the
// choice of path from the options, and the other tests drive ControlSocketFile directly on a
// temporary directory, with RawControl to see whether anything listens. Qt Test runs a slot once
// for each row of the _data slot of the same name.
class TestControlAccess : public QObject
{
    Q_OBJECT
private slots:
    void permissions_data();
    void permissions();
    void place_data();
    void place();
    void staleSocketTakenOver();
    void liveSocketLeftAlone();
    void notASocketLeftAlone_data();
    void notASocketLeftAlone();
    void closeKeepsAnotherServersSocket();
    void personalDirectory();
    void personalDirectoryNotPrivate();
    void refusals_data();
    void refusals();
};

void TestControlAccess::permissions_data()
{
    QTest::addColumn<QString>("group");  // the socket's group; empty: the server's
    QTest::addColumn<bool>("openMode");  // the file's mode opened to everybody
    QTest::addColumn<QStringList>("identity");  // setpriv's options for the client
    QTest::addColumn<int>("exitCode");
    // Upper and lower case matter here. "Permission denied" is the system's text when the connect
    // itself fails; "permission denied" comes from the server after it has accepted the client.
    // The last check of permissions() expects a refusal in the log only for the second.
    QTest::addColumn<QByteArray>("printed");

    const QStringList nobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
    QTest::newRow("outside the group: the file's mode refuses")
        << QString() << false << nobody << 3 << QByteArray("Permission denied");
    // The test runs as root and the row names no group, so the socket's group is the server's own,
    // root (0). With the mode at 0666 the connect succeeds and only the server's check is left to
    // refuse.
    QTest::newRow("outside the group, mode open: the server refuses")
        << QString() << true << nobody << 3
        << QByteArray("permission denied: only root, the server's user and members of group root (0) may operate");
    QTest::newRow("primary group") << QStringLiteral("65534") << false << nobody << 0 << QByteArray("looking");
    // Group 100 is only among the supplementary groups while the primary one is 65534, so a check
    // of the primary group alone would fail this row.
    QTest::newRow("supplementary group") << QStringLiteral("100") << false
                                         << QStringList{"--reuid=65534", "--regid=65534", "--groups=100"} << 0
                                         << QByteArray("looking");
    // The mode is opened so that the client gets as far as the server, which must find that 100 is
    // neither the primary group nor in the supplementary list.
    QTest::newRow("another supplementary group")
        << QStringLiteral("100") << true << QStringList{"--reuid=65534", "--regid=65534", "--groups=65534"} << 3
        << QByteArray("permission denied");
}

void TestControlAccess::permissions()
{
    QFETCH(QString, group);
    QFETCH(bool, openMode);
    QFETCH(QStringList, identity);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, printed);
    // Both skips come before the fixture, so no server is started for a test that cannot switch
    // users.
    if (::geteuid() != 0)
        QSKIP("running the client as another user needs root");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    ControlFixture fixture;
    // The client's user must reach the socket's directory; the socket's own mode decides.
    QVERIFY(QFile::setPermissions(fixture.directory.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    // The path stays empty, which makes the fixture put the socket into its own temporary
    // directory.
    ControlPlace place;
    place.group = group;
    QVERIFY(fixture.start(place));
    QCOMPARE(modeOf(fixture.socketPath), mode_t(0660));
    // Given to another group inside a private directory of the server's, which is gone again.
    const QStringList entries =
        QDir(fixture.directory.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // The listing above includes hidden entries because the name looked for begins with a dot;
    // without that flag this check could not fail.
    QVERIFY2(entries.filter(QStringLiteral(".control-")).isEmpty(), qPrintable(entries.join(' ')));
    // Done after the start, because the server sets the mode itself when it makes the socket, as
    // the 0660 above shows.
    if (openMode)
        QVERIFY(::chmod(QFile::encodeName(fixture.socketPath).constData(), 0666) == 0);

    // The fixture puts these words before its own command and runs the first as the program:
    // setpriv, the identity options, "--" to end them, then quellmark-ctl with --socket, the path
    // and status. The client thus has the other identity from its first instruction, while the
    // server in this process stays root.
    const CtlResult result = fixture.ctl({"status"}, {}, QStringList{setpriv} + identity + QStringList{"--"});
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? result.out : result.err).contains(printed), result.out + result.err);
    // Refused by the server's own check, which logs whom it refused, by name.
    QCOMPARE(fixture.logged(QStringLiteral("control socket: refused user nobody (uid 65534), pid ")),
             printed.startsWith("permission denied"));
}

void TestControlAccess::place_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QString>("runtimeDirectory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("required");

    QTest::newRow("headless, runtime directory") << QStringList{} << true << "/run/user/1000"
                                                 << "/run/user/1000/quellmark-server/control" << false;
    QTest::newRow("headless, no runtime directory") << QStringList{} << true << ""
                                                    << "" << false;
    // A runtime directory that is not an absolute path is treated as if there were none.
    QTest::newRow("headless, relative runtime directory") << QStringList{} << true << "run"
                                                          << "" << false;
    QTest::newRow("window opens none unless asked") << QStringList{} << false << "/run/user/1000"
                                                    << "" << false;
    QTest::newRow("window, asked") << QStringList{"--control", "/tmp/c"} << false << ""
                                   << "/tmp/c" << true;
    QTest::newRow("headless, asked") << QStringList{"--control", "/tmp/c"} << true << "/run/user/1000"
                                     << "/tmp/c" << true;
    // An empty --control switches the socket off even where a runtime directory would have given
    // it a default path.
    QTest::newRow("headless, none asked for") << QStringList{"--control", ""} << true << "/run/user/1000"
                                              << "" << false;
}

void TestControlAccess::place()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, headless);
    QFETCH(QString, runtimeDirectory);
    QFETCH(QString, path);
    QFETCH(bool, required);
    const ServerOptionsResult parsed = parseServerOptions(QStringList{"quellmark-server"} + arguments);
    // Must hold before the options are dereferenced below.
    QVERIFY(parsed.options);
    const ControlPlace place = controlPlace(*parsed.options, headless, runtimeDirectory);
    QCOMPARE(place.path, path);
    QCOMPARE(place.required, required);
    // Personal means a default path nobody asked for. Of these rows only the first has a path
    // without being required, so only it expects true.
    QCOMPARE(place.personal, !path.isEmpty() && !required);
}

void TestControlAccess::staleSocketTakenOver()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    QVERIFY(makeStaleSocket(path));
    ControlSocketFile file;
    QVERIFY2(file.open(at(path)), qPrintable(file.error()));
    // A connect to the stale file would have been refused, so success shows that a listening
    // socket now stands at the path. The kernel completes it from the listen queue, without the
    // event loop running.
    RawControl client(path);
    QVERIFY(client.connected);
}

void TestControlAccess::liveSocketLeftAlone()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    ControlSocketFile first;
    QVERIFY(first.open(at(path)));
    {
        // The inner block also destroys the second object before the checks that follow, so they
        // cover its destructor as well as its failed open.
        ControlSocketFile second;
        QVERIFY(!second.open(at(path)));
        QCOMPARE(second.error(), QStringLiteral("control socket '%1': another server is listening on it").arg(path));
    }
    // The failed attempt took nothing from the first: its file is there, and it answers.
    QVERIFY(isSocket(path));
    RawControl client(path);
    QVERIFY(client.connected);
    // Closing removes the file its own open made.
    first.close();
    QVERIFY(!QFile::exists(path));
}

void TestControlAccess::notASocketLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << "file";
    QTest::newRow("a directory") << "directory";
    // The target is a socket that could be taken over if it stood at the path itself, so this row
    // fails if the link is followed.
    QTest::newRow("a link to a stale socket") << "link";
    QTest::newRow("a link to nowhere") << "dangling";
}

void TestControlAccess::notASocketLeftAlone()
{
    QFETCH(QString, kind);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    const QString target = directory.filePath(QStringLiteral("target"));
    if (kind == QLatin1String("file")) {
        // Local to this branch: its destructor flushes and closes the file, so the 7 bytes are on
        // disk before the open below.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        if (kind == QLatin1String("link"))
            QVERIFY(makeStaleSocket(target));
        // The link is made at path and points to target. For "dangling" the target was never
        // created.
        QVERIFY(QFile::link(target, path));
    }
    const QFileInfo before(path);
    ControlSocketFile file;
    QVERIFY(!file.open(at(path)));
    QCOMPARE(file.error(),
             QStringLiteral("control socket '%1': exists and is not a socket; it is left as it is").arg(path));
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.size(), before.size());
    if (kind == QLatin1String("link"))
        QVERIFY(isSocket(target));
}

void TestControlAccess::closeKeepsAnotherServersSocket()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    ControlSocketFile first;
    QVERIFY(first.open(at(path)));
    // Somebody removed the first server's file, and another server listens there now.
    QVERIFY(QFile::remove(path));
    // The same path now holds a different file from the one the first object made. Closing the
    // first must therefore compare more than the name, or it would delete the second's socket.
    ControlSocketFile second;
    QVERIFY(second.open(at(path)));
    first.close();
    QVERIFY(isSocket(path));
    RawControl client(path);
    QVERIFY(client.connected);
}

void TestControlAccess::personalDirectory()
{
    QTemporaryDir runtime;
    // Default options, headless and an absolute runtime directory: the case of the first row of
    // place_data(), which gives a personal place.
    ControlPlace place = controlPlace(ServerOptions::defaults(), true, runtime.path());
    const QString directory = runtime.filePath(QStringLiteral("quellmark-server"));
    {
        // The block ends the object's life, and its destructor has to remove both the socket and
        // the directory.
        ControlSocketFile file;
        QVERIFY2(file.open(place), qPrintable(file.error()));
        QCOMPARE(file.path(), directory + QStringLiteral("/control"));
        QCOMPARE(modeOf(directory), mode_t(0700));
        // 0600, not the 0660 of a place that was asked for: a personal socket is for its owner
        // alone.
        QCOMPARE(modeOf(file.path()), mode_t(0600));
    }
    // The directory it made goes with it.
    QVERIFY(!QFileInfo::exists(directory));
}

void TestControlAccess::personalDirectoryNotPrivate()
{
    QTemporaryDir runtime;
    const QString directory = runtime.filePath(QStringLiteral("quellmark-server"));
    QVERIFY(QDir().mkdir(directory));
    // Set by chmod because the mode mkdir gives depends on the umask. The owner is the right user
    // here, so the mode alone must cause the refusal.
    QVERIFY(::chmod(QFile::encodeName(directory).constData(), 0777) == 0);
    ControlSocketFile file;
    QVERIFY(!file.open(controlPlace(ServerOptions::defaults(), true, runtime.path())));
    QVERIFY2(file.error().endsWith(QLatin1String("its directory is not this user's own (mode 0700)")),
             qPrintable(file.error()));
    QVERIFY(!QFileInfo::exists(directory + QStringLiteral("/control")));
}

void TestControlAccess::refusals_data()
{
    // The directory's name is not known while the rows are built, so refusals() replaces $D when
    // it runs.
    QTest::addColumn<QString>("path");  // $D: a temporary directory
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("error");
    // The slash and the 120 letters are already 121 bytes, over the limit of 107 however short the
    // temporary directory's path is.
    QTest::newRow("path too long") << QStringLiteral("$D/") + QString(120, 'x') << QString()
                                   << "the path is longer than the 107 bytes a socket's path may have";
    QTest::newRow("unknown group") << "$D/control"
                                   << "no-such-group-here"
                                   << "no group 'no-such-group-here'";
    // The socket's own directory would be b; its parent a is missing too, and the error names a.
    QTest::newRow("directory two levels missing") << "$D/a/b/control" << QString() << "/a: No such file or directory";
}

void TestControlAccess::refusals()
{
    QFETCH(QString, path);
    QFETCH(QString, group);
    QFETCH(QString, error);
    QTemporaryDir directory;
    path.replace(QLatin1String("$D"), directory.path());
    ControlPlace place = at(path);
    place.group = group;
    ControlSocketFile file;
    QVERIFY(!file.open(place));
    // Only the end is compared, since the start of the message holds the temporary path.
    QVERIFY2(file.error().endsWith(error), qPrintable(file.error()));
    // A refused open must leave no directory or socket behind from the steps it did take.
    QCOMPARE(QDir(directory.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Gives the tests an application object without a GUI, whose event loop the fixture needs: the
// server answers quellmark-ctl from this same process.
QTEST_GUILESS_MAIN(TestControlAccess)
#include "tst_controlaccess.moc"
