// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KeptStateFile.h"

namespace quellmark {

class StateFile;

// What the operator set while the server ran (the game status, the game host, the welcome and
// the settings text, from whatever face, the monitor's host included), kept in the state
// directory so that a restart, a crash or an upgrade does not reset a running game.
//
// Which value counts at start: what an item was set to while the server ran, over what the
// options give for it (--status, --host, the --welcome and --settings files, the built-in
// texts), unless that option or file has changed since the value was kept: then the option
// counts and the kept value is dropped. Each item on its own. forget() drops everything kept.
//
// The server tells it what the options give (setOption), takes up the kept values once at start
// (takeUp), and reports every change made while it runs (keep) or an item going back to its
// option (drop). Every change is written at once, atomically, by a thread of its own.
class KeptState : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *FileName = "kept-state";

    KeptState(const QString &directory, const QString &codePage, QObject *parent = nullptr);
    // Writes what still waits.
    ~KeptState() override;

    QString filePath() const { return path_; }

    // What the options give for the item now: the base a value kept from now on is tied to, and
    // the item's value until it is taken up or set.
    void setOption(KeptItem item, std::string_view bytes);

    // The values to take up from the file, each where its option is unchanged, and what to log
    // about it (shown renders a value for the log). Once, at start, after setOption for every
    // item. A file that cannot be read is reported by problem() and nothing is taken up.
    struct TakenUp
    {
        std::array<std::optional<std::string>, KeptItemCount> values;
        QStringList lines;
    };
    using Shown = std::function<QString(KeptItem item, std::string_view value)>;
    TakenUp takeUp(const Shown &shown);

    // The item was set while the server ran: its value is kept (nothing happens when it is the
    // value the item already has).
    void keep(KeptItem item, std::string_view value);
    // The item goes back to what its option gives now (a reload took a changed file): the option
    // is its new base, and nothing is kept for it.
    void drop(KeptItem item, std::string_view optionValue);
    bool isKept(KeptItem item) const { return bool(file_[item]); }
    // Drops everything kept, and the file: a restart takes the options again.
    void forget();

signals:
    // A line for the log: a write that failed (a warning), or one that worked again after.
    void problem(const QString &text);
    void recovered(const QString &text);

private:
    void save();

    QString path_;
    std::string codePage_;
    KeptStateFile file_;
    std::array<std::string, KeptItemCount> optionBases_;
    std::array<std::string, KeptItemCount> current_;  // each item's value as last known
    std::unique_ptr<StateFile> stateFile_;
};

}  // namespace quellmark
