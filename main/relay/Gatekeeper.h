// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Admission.h"
#include "PlayerRegistry.h"

namespace quellmark {

class Player;
class Readiness;
class Refusals;
struct RelayEvent;

// The relay's admission step, taken as each connection is accepted, before it enters Clients:
// the bans in force and the bound on players per address (Admission), and turning away the
// connections they keep out (Refusals), each told why in one line. The bans go by the wall clock.
class Gatekeeper : public QObject
{
    Q_OBJECT
public:
    explicit Gatekeeper(Readiness &readiness, QObject *parent = nullptr);
    ~Gatekeeper() override;

    BanList &bans() { return admission_.bans(); }
    const BanList &bans() const { return admission_.bans(); }
    void setMaxPerAddress(std::size_t most) { admission_.setMaxPerAddress(most); }

    // Milliseconds since the epoch; tests hand in a clock of their own.
    std::int64_t nowMs() const { return clock_(); }
    void setWallClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // Whether the accepted player may join the others. One that may not is taken over: it is
    // watched no more, gets its line and is closed a while later (see Refusals).
    bool admits(Player *player, const PlayerRegistry<Player> &clients, bool utf8);
    // The line a player that ban ends is told, without its letter.
    std::string bannedLine(const Ban &ban, bool utf8) const;
    // Takes over a player a ban ended, once it has left Clients.
    void turnAway(std::unique_ptr<Player> player);

signals:
    // A connection turned away as it came, for the log.
    void refused(const quellmark::RelayEvent &event);

private:
    Readiness &readiness_;
    Admission admission_;
    Refusals *refusals_ = nullptr;
    std::function<std::int64_t()> clock_;
};

}  // namespace quellmark
