// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanStore.h"

#include <QDir>
#include <QFile>

#include "BanFile.h"
#include "StateFile.h"

namespace quellmark {

namespace {
// More than any list of bans an operator keeps; a larger file is not read into memory.
constexpr qint64 MostBytes = 16 * 1024 * 1024;
}  // namespace

BanStore::BanStore(const QString &directory)
{
    // Without a directory path_ stays empty and file_ null, and file_ is what keeps(), load() and
    // save() go by.
    if (directory.isEmpty())
        return;
    path_ = QDir(directory).absoluteFilePath(QLatin1String(FileName));
    file_ = std::make_unique<StateFile>(path_);
}

BanStore::~BanStore() = default;

bool BanStore::load(std::vector<Ban> &bans, QStringList &problems, QString &error) const
{
    bans.clear();
    if (!keeps() || !QFile::exists(path_))
        return true;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // Checked before readAll(), which would take the whole file into memory; a file of exactly 16
    // MiB is still read.
    if (file.size() > MostBytes) {
        error = QStringLiteral("larger than %1 MiB").arg(MostBytes / (1024 * 1024));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when the disk fails midway. Only error() tells, and
    // without this test a shortened list would pass for the whole one.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    BanFileContents contents = parseBanFile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    bans = std::move(contents.bans);
    for (const std::string &problem : contents.problems)
        problems << QString::fromStdString(problem);
    return true;
}

void BanStore::save(const std::vector<Ban> &bans)
{
    // The text is made here on the caller's thread, so bans may change as soon as this returns.
    if (file_)
        file_->write(formatBanFile(bans));
}

}  // namespace quellmark
