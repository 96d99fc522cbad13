// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "Ban.h"

namespace quellmark {

class StateFile;

// Where a server keeps its bans from one run to the next: the file bans.txt in its state
// directory (--state-dir), beside the kept state, in the form of BanFile.h. Without a state
// directory nothing is kept. The file is replaced whole (StateFile: on a thread of its own, the
// bans written to a temporary file beside it, synced to the disk and only then renamed over
// it), so that a crash or a full disk at any moment leaves either the old file or the new one,
// never part of one.
class BanStore
{
public:
    static constexpr const char *FileName = "bans.txt";

    explicit BanStore(const QString &directory);
    // Writes what still waits.
    ~BanStore();

    bool keeps() const { return bool(file_); }
    QString path() const { return path_; }
    // How the writes go (StateFile's signals); null when nothing is kept.
    StateFile *file() const { return file_.get(); }

    // Reads the bans kept. A missing file is no bans; false, with the reason in error, when the
    // file is there and cannot be read. problems: the lines passed over.
    bool load(std::vector<Ban> &bans, QStringList &problems, QString &error) const;
    // Keeps bans in place of the file's; returns at once, and StateFile tells how it went.
    void save(const std::vector<Ban> &bans);

private:
    QString path_;
    std::unique_ptr<StateFile> file_;
};

}  // namespace quellmark
