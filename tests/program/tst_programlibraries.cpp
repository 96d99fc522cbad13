// SPDX-License-Identifier: GPL-3.0-or-later
// Which libraries a running quellmark-server has mapped: a run without the window loads
// neither Qt's GUI libraries nor a platform plugin, whether asked for with --headless or forced
// by the lack of a display.
#include <QtTest>

#include <QFile>

#include "ServerProcess.h"

class TestProgramLibraries : public QObject
{
    Q_OBJECT
private slots:
    void guiLoadedOnlyForWindow_data();
    void guiLoadedOnlyForWindow();
};

void TestProgramLibraries::guiLoadedOnlyForWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("set");  // NAME=VALUE put into the environment
    QTest::addColumn<QStringList>("unset");  // taken out of it
    QTest::addColumn<bool>("gui");

    const QStringList noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // A display that does not exist: the window would fail on it, the headless run never looks.
    QTest::newRow("--headless with a display set")
        << QStringList{"--headless"} << QStringList{"DISPLAY=:97", "WAYLAND_DISPLAY=nowhere-0"}
        << QStringList{"QT_QPA_PLATFORM"} << false;
    QTest::newRow("--headless with a platform set")
        << QStringList{"--headless"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << false;
    QTest::newRow("no display at all") << QStringList{} << QStringList{} << noDisplay << false;
    QTest::newRow("empty display variables")
        << QStringList{} << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << QStringList{"QT_QPA_PLATFORM"} << false;
    // The other side, so that the check is known to see the libraries when they are there.
    QTest::newRow("window, offscreen") << QStringList{}
                                       << QStringList{"QT_QPA_PLATFORM=offscreen", "QUELLMARK_HEADLESS=1"}
                                       << QStringList{"DISPLAY", "WAYLAND_DISPLAY"} << true;
}

void TestProgramLibraries::guiLoadedOnlyForWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, set);
    QFETCH(QStringList, unset);
    QFETCH(bool, gui);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        env.remove(name);
    for (const QString &assignment : set)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    ServerProcess server;
    server.start(env, QStringList{"--port", "0"} + arguments);
    QVERIFY2(server.waitListening() != 0, server.errors.constData());

    QFile maps(QStringLiteral("/proc/%1/maps").arg(server.pid()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char *library : {"libQt6Widgets.so", "libQt6Gui.so", "/platforms/"})
        QVERIFY2(mapped.contains(library) == gui, library);
    QVERIFY(mapped.contains("libQt6Core.so"));
}

QTEST_GUILESS_MAIN(TestProgramLibraries)
#include "tst_programlibraries.moc"
