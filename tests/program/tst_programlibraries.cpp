// SPDX-License-Identifier: GPL-3.0-or-later
// Which libraries a running quellmark-server has mapped: a run without the window loads
// neither Qt's GUI libraries nor a platform plugin, whether asked for with --headless or forced
// by the lack of a display.
#include <QtTest>

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#endif

#include "ServerProcess.h"

namespace {

#ifdef Q_OS_WIN
// The paths of the modules a process has loaded, one a line, as /proc's maps would list them;
// for quellmark-server.exe with the window, those of the window program it started.
QByteArray mappedLibraries(qint64 pid)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    QList<DWORD> processes{DWORD(pid)};
    for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == DWORD(pid))
            processes << entry.th32ProcessID;
    ::CloseHandle(snapshot);
    QByteArray mapped;
    for (const DWORD id : processes) {
        const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        HMODULE modules[1024];
        DWORD needed = 0;
        if (process && ::EnumProcessModules(process, modules, sizeof modules, &needed)) {
            for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
                wchar_t name[MAX_PATH];
                if (::GetModuleFileNameExW(process, modules[i], name, MAX_PATH))
                    mapped +=
                        QString::fromWCharArray(name).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8() + '\n';
            }
        }
        if (process)
            ::CloseHandle(process);
    }
    return mapped;
}
#else
QByteArray mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}
#endif

}  // namespace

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

#ifdef Q_OS_WIN
    QTest::newRow("--headless") << QStringList{"--headless"} << QStringList{} << QStringList{"QT_QPA_PLATFORM"}
                                << false;
    QTest::newRow("--headless with a platform set")
        << QStringList{"--headless"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << false;
#else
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
#endif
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

    const QByteArray mapped = mappedLibraries(server.pid());
#ifdef Q_OS_WIN
    for (const char *library : {"Qt6Widgets.dll", "Qt6Gui.dll", "/platforms/"})
        QVERIFY2(mapped.contains(library) == gui, library);
    QVERIFY(mapped.contains("Qt6Core.dll"));
    QVERIFY2(!mapped.contains("Qt6Network.dll"), "QtNetwork");
#else
    for (const char *library : {"libQt6Widgets.so", "libQt6Gui.so", "/platforms/"})
        QVERIFY2(mapped.contains(library) == gui, library);
    QVERIFY(mapped.contains("libQt6Core.so"));
#endif
}

QTEST_GUILESS_MAIN(TestProgramLibraries)
#include "tst_programlibraries.moc"
