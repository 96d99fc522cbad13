// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

class QTimer;

namespace quellmark {

class Player;

// Connections the relay turns away: one refused as it came (a banned address, one too many from
// its address) and the players a ban ends. Each gets its last frame, then the end of the stream,
// and is closed LingerMs later. Closing at once could reset the connection while the player's
// own first frames wait unread, and a reset makes its system throw away the frame that says why
// before the client reads it (Windows does); ended for sending, the connection takes what the
// player still sends until it closes. None of them is read or ever enters Clients.
class Refusals : public QObject
{
    Q_OBJECT
public:
    static constexpr int LingerMs = 2000;
    // Connections kept at most, so that an address reconnecting in a loop cannot hold the
    // descriptors: beyond it the oldest is closed at once.
    static constexpr std::size_t MaxLingering = 256;

    explicit Refusals(QObject *parent = nullptr);
    ~Refusals() override;

    // Takes player over (it is watched no more): writes frame (a whole frame, marker and zero
    // included; none when empty) and what its queue holds, as far as the system takes it now,
    // ends its sending side and closes it LingerMs later. The record itself is freed then too,
    // never at once: the pass that handed it over may still name it.
    void turnAway(std::unique_ptr<Player> player, std::string_view frame = std::string_view());

    // Whether the refusal made now is worth a line of the log: at most ReportsPerWindow a
    // ReportWindowMs, so that an address reconnecting in a loop cannot fill the log. unreported:
    // the refusals passed over since the last line that was worth it.
    bool report(std::size_t &unreported);
    static constexpr int ReportsPerWindow = 20;
    static constexpr int ReportWindowMs = 10000;

private:
    void closeDue();

    struct Lingering
    {
        std::unique_ptr<Player> player;
        std::int64_t closeAtMs = 0;
    };
    std::deque<Lingering> lingering_;  // in the order of their closing times
    std::size_t open_ = 0;  // of them, those whose connection is not closed yet
    std::int64_t windowStartMs_ = -1;
    int reportsInWindow_ = 0;
    std::size_t unreported_ = 0;
    QTimer *timer_ = nullptr;
    QElapsedTimer clock_;
};

}  // namespace quellmark
