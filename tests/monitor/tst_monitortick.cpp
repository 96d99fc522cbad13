// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's scan through the window: a gigabyte dump without a line end beside a real dump
// is read no further than the line limit, the host of whichever dump was read reaches the
// game host box, and no dump is left when it gets there.
#include <QtTest>

#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ConsoleDumpMonitor.h"
#include "DumpFolder.h"
#include "WindowUnderTest.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path &file, const std::string &content)
{
    std::ofstream(file, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}

bool anyDumpLeft(const fs::path &dir)
{
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("condump", 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

class TestMonitorTick : public QObject
{
    Q_OBJECT
private slots:
    void gigabyteDumpBesideRealOne();
};

void TestMonitorTick::gigabyteDumpBesideRealOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path huge = root / "condump-huge.txt";
    // An accept line whose text a zero byte ends, and then no LF in the whole gigabyte.
    writeFile(huge, std::string("Connection accepted by 10.4.0.1:27960") + '\0' + std::string(2000, 'x'));
    std::error_code error;
    fs::resize_file(huge, std::uintmax_t(1) << 30, error);  // sparse: nothing more is written
    QVERIFY2(!error, error.message().c_str());
    writeFile(root / "condump-real.txt", "Connecting...\r\nConnection accepted by 10.4.0.2:27960\r\n");

    // The scan reads the dump the folder lists first, and only that one.
    const std::vector<fs::path> dumps = quellmark::DumpFolder(root).dumps();
    QCOMPARE(dumps.size(), size_t(2));
    const QString expected = dumps.front() == huge ? "10.4.0.1:27960" : "10.4.0.2:27960";

    WindowUnderTest window(testOptions(dir.path()));
    QVERIFY(window.start());
    auto *host = window.findChild<QLineEdit *>("ENewGameServer");
    auto *running = window.findChild<QRadioButton *>("RBRunning");
    QVERIFY(host);
    QVERIFY(running);
    QVERIFY(!running->isChecked());

    // A scan may take a few ticks; it announces the host only once the dumps it found are gone,
    // so none may be left when "Set Gamehost" has run.
    for (int tick = 0; tick < 100 && !running->isChecked(); ++tick)
        window.server().monitor().ScanConsoleDumps();
    QVERIFY(running->isChecked());
    QVERIFY(!anyDumpLeft(root));
    QCOMPARE(host->text(), expected);
}

QTEST_MAIN(TestMonitorTick)
#include "tst_monitortick.moc"
