// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "BanStore.h"
#include "ControlledServer.h"
#include "LogFormat.h"
#include "PlayersCodePage.h"

class QTimer;

namespace quellmark {

class AddressRange;
class TeamRelay;

// The server's part in keeping the peace: the bans set, lifted and lapsing, each logged and kept
// in the state directory at once (by a thread of its own), and muting. The relay enforces them.
class Peacekeeper : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(LogLevel, const QString &)>;

    // Bans are kept in stateDirectory (none when it is empty); texts for the players go out in
    // codePage.
    Peacekeeper(TeamRelay &relay, const QString &stateDirectory, const PlayersCodePage &codePage, Log log,
                QObject *parent = nullptr);

    // Takes up the bans kept; false, with error, when the bans file cannot be read.
    bool load(QString &error);
    BanOutcome ban(const AddressRange &range, std::int64_t durationMs, const QString &reason, const QString &by);
    bool unban(const AddressRange &range, const QString &by);
    std::vector<Ban> bans();
    bool setMuted(quint64 number, bool muted, const QString &by);
    // Lifts the bans whose time is up (logged, and kept so), as a timer does when the next one
    // is due.
    void lapse();
    // Hands what changed to the state file now rather than at the next turn of the event loop;
    // before the relay goes.
    void flush();

signals:
    // A ban was set, lifted or lapsed.
    void bansChanged();

private:
    void keep();
    void scheduleLapse();

    TeamRelay &relay_;
    const PlayersCodePage &codePage_;
    Log log_;
    BanStore store_;
    QTimer *lapseTimer_ = nullptr;
    QTimer *keepTimer_ = nullptr;  // runs while a change waits to be kept
};

}  // namespace quellmark
