// SPDX-License-Identifier: GPL-3.0-or-later
#include "BanStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "BanFile.h"

namespace quellmark {

namespace {
// More than any list of bans an operator keeps; a larger file is not read into memory.
constexpr qint64 MostBytes = 16 * 1024 * 1024;
}  // namespace

BanStore::BanStore(const QString &directory)
    : path_(directory.isEmpty() ? QString() : QDir(directory).filePath(QLatin1String(FileName)))
{ }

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
    if (file.size() > MostBytes) {
        error = QStringLiteral("larger than %1 MiB").arg(MostBytes / (1024 * 1024));
        return false;
    }
    const QByteArray bytes = file.readAll();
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

QString BanStore::save(const std::vector<Ban> &bans) const
{
    if (!keeps())
        return QString();
    const std::string text = formatBanFile(bans);
    // QSaveFile writes to a temporary file in the same directory; commit() syncs it to the disk
    // and renames it over the file. Until then the old file stays whole.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush())
        return file.errorString();
    if (beforeReplacing)
        beforeReplacing();
    if (!file.commit())
        return file.errorString();
    return QString();
}

}  // namespace quellmark
