// SPDX-License-Identifier: GPL-3.0-or-later
// The file of kept state: every byte of a value comes back as it was written, a file that is not
// one is refused with the line that is wrong, and a write replaces the file whole.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "AtomicFile.h"
#include "KeptStateFile.h"
#include "StateFileWriter.h"
#include "SystemChecks.h"

using namespace quellmark;

// The first two tests take the text format through KeptStateFile in memory alone; the other two
// write to temporary directories and look at what is on disk.
class TestKeptStateFile : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void writtenWhole();
    void writerKeepsTheNewest();
};

void TestKeptStateFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain host") << QByteArray("203.0.113.5:27015");
    QTest::newRow("CR LF lines and a tab") << QByteArray("BattleCom host:\r\nVoice\t1\r\n");
    // The text \x41 must come back as four characters and not as "A", so the format has to escape
    // the backslash itself.
    QTest::newRow("backslashes and what looks like escapes") << QByteArray("a\\b\\x41\\n\\");
    QTest::newRow("code page bytes") << QByteArray("Gr\xfc\xdf\x1a\x7f\x80\xff");
    QTest::newRow("blanks at both ends") << QByteArray("  two  ");
    QTest::newRow("a zero byte") << QByteArray("a\0b", 3);
}

void TestKeptStateFile::roundTrip()
{
    QFETCH(QByteArray, value);
    KeptStateFile file;
    file.codePage = "windows-1252";
    file.written = "2026-12-15T20:17:02+01:00";
    const std::string base = keptFingerprint("options");
    // Host and Settings get entries while Status and Welcome stay out, so the checks below also
    // tell an absent item from one whose value is empty.
    file[KeptItem::Host] = KeptStateFile::Entry{value.toStdString(), base};
    file[KeptItem::Settings] = KeptStateFile::Entry{value.toStdString(), keptFingerprint("")};
    const std::string text = file.format();
    // One line per item, in ASCII.
    for (const char c : text)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80 && (c >= 0x20 || c == '\n'), text.c_str());
    std::string error;
    const std::optional<KeptStateFile> read = KeptStateFile::parse(text, error);
    QVERIFY2(read, error.c_str());
    QCOMPARE(read->codePage, file.codePage);
    QCOMPARE(read->written, file.written);
    QVERIFY(!(*read)[KeptItem::Status] && !(*read)[KeptItem::Welcome]);
    QCOMPARE(QByteArray::fromStdString((*read)[KeptItem::Host]->value), value);
    QCOMPARE((*read)[KeptItem::Host]->base, base);
    QCOMPARE(QByteArray::fromStdString((*read)[KeptItem::Settings]->value), value);
}

void TestKeptStateFile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    const QByteArray header("quellmark-server kept state 1\n");
    // Passes for a well-formed fingerprint of 64 hex digits, so the rows with escapes get as far
    // as the value.
    const QByteArray base(64, 'a');
    QTest::newRow("empty file") << QByteArray() << "the file is empty";
    QTest::newRow("another file") << QByteArray("[Settings]\nhost=1\n") << "not a kept state file of this version";
    QTest::newRow("a later version") << QByteArray("quellmark-server kept state 2\n") << "not a kept state file";
    QTest::newRow("no fingerprint") << header + "host 10.0.0.1\n"
                                    << "line 2: no fingerprint after \"host\"";
    QTest::newRow("short fingerprint") << header + "status abc running\n"
                                       << "line 2: no fingerprint";
    QTest::newRow("bad escape") << header + "codepage x\nsettings " + base + " a\\q\n"
                                << "line 3: a bad escape";
    QTest::newRow("cut escape") << header + "welcome " + base + " a\\x4\n"
                                << "line 2: a bad escape";
}

void TestKeptStateFile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    std::string why;
    QVERIFY(!KeptStateFile::parse(text.toStdString(), why));
    QVERIFY2(QString::fromStdString(why).startsWith(error), why.c_str());
}

void TestKeptStateFile::writtenWhole()
{
    QTemporaryDir directory;
    const QString name = directory.filePath("kept-state");
    const std::string path = plainPath(name);
    std::string error;
    QVERIFY2(replaceFileAtomically(path, "first\n", error), error.c_str());
    QVERIFY2(replaceFileAtomically(path, "second\n", error), error.c_str());
    // Read by a file of its own each time: Windows neither replaces nor removes a file that is
    // open without FILE_SHARE_DELETE, as Qt opens it.
    const auto contents = [&name] {
        // An unreadable file gives words that no expected text equals, so it cannot pass as an
        // empty one.
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
    };
    QCOMPARE(contents(), QByteArray("second\n"));
#ifndef Q_OS_WIN
    struct stat status
    {
    };
    QVERIFY(::stat(path.c_str(), &status) == 0);
    // The mask drops the file type; what is left must be exactly read and write for the owner.
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
#endif
    // Hidden files are listed too, so a temporary file left beside the target would show.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept-state"});
    // A write that cannot be done leaves the file as it was.
    QVERIFY(QDir(directory.path()).mkdir("kept-state.new"));
    // The directory kept-state.new takes the name under which the new contents are first written,
    // so the write fails before the old file is touched.
    QVERIFY(!replaceFileAtomically(path, "third\n", error));
    QVERIFY2(QString::fromStdString(error).startsWith("creating "), error.c_str());
    QCOMPARE(contents(), QByteArray("second\n"));
    QVERIFY(removeFileDurably(path, error));
    QVERIFY(!QFile::exists(name));
    // Removing twice is no error: the state asked for is already there.
    QVERIFY2(removeFileDurably(path, error), "removing what is not there");
}

void TestKeptStateFile::writerKeepsTheNewest()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("kept-state");
    // Declared outside the block because the writer's callback holds a reference to it until the
    // writer is destroyed.
    int failures = 0;
    {
        StateFileWriter writer(plainPath(path),
                               [&failures](bool done, const std::string &) { failures += done ? 0 : 1; });
        // The test does not ask that each version reaches the disk, only that the last one,
        // version 199, is there once the writer is gone.
        for (int i = 0; i < 200; ++i)
            writer.write("version " + std::to_string(i) + "\n");
    }  // finishes what waits
    QCOMPARE(failures, 0);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("version 199\n"));
    }
    {
        // This writer has no callback. The remove comes after the write, so even the file left by
        // the first writer must be gone once the destructor has returned.
        StateFileWriter writer(plainPath(path), nullptr);
        writer.write("again\n");
        writer.remove();
    }
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestKeptStateFile)
#include "tst_keptstatefile.moc"
