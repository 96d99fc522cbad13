// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string>

#include "ReplyRows.h"

namespace quellmark {

class PlayersCodePage;

// The rows of `players`: the players connected when the request came (numbers up to lastNumber)
// that are still connected when their row is made, one row each in the order they connected.
// Players are numbered in the order they connect, so the next row is found by its number in the
// turn's players, however many left or came meanwhile.
class PlayerRows : public ReplyRows
{
public:
    PlayerRows(const PlayersCodePage &codePage, quint64 lastNumber);

    bool next(std::string &line, TurnPlayers &turn) override;
    std::string message() const override;

private:
    const PlayersCodePage &codePage_;
    quint64 nextNumber_ = 0;
    quint64 lastNumber_;
    std::size_t rows_ = 0;
};

// "1 player", "2 players".
std::string playerCount(std::size_t count);

}  // namespace quellmark
