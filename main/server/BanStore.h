// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "Ban.h"

namespace quellmark {

// Where a server keeps its bans from one run to the next: the file bans.txt in its state
// directory (--state-dir), in the form of BanFile.h. Without a state directory nothing is kept.
// The file is replaced whole: the bans are written to a temporary file beside it, synced to the
// disk, and only then renamed over it, so that a crash or a full disk at any moment leaves
// either the old file or the new one, never part of one.
class BanStore
{
public:
    static constexpr const char *FileName = "bans.txt";

    explicit BanStore(const QString &directory);

    bool keeps() const { return !path_.isEmpty(); }
    QString path() const { return path_; }

    // Reads the bans kept. A missing file is no bans; false, with the reason in error, when the
    // file is there and cannot be read. problems: the lines passed over.
    bool load(std::vector<Ban> &bans, QStringList &problems, QString &error) const;
    // Keeps bans in place of the file's. An empty string, or why they could not be kept (the
    // old file then stays as it was).
    QString save(const std::vector<Ban> &bans) const;

    // Runs once the new bans are written, before they are synced and the file is replaced:
    // tests look at the disk as a crash at that moment would leave it.
    std::function<void()> beforeReplacing;

private:
    QString path_;
};

}  // namespace quellmark
