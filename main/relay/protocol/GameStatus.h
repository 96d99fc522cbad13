// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quellmark {

// The port the players' companion clients connect to.
constexpr std::uint16_t DefaultPort = 27030;

// The game status the players are told, with the digit its frame carries.
enum class GameStatus { Looking = 1, Waiting = 2, Running = 3 };

// The status's own wording, as its frame carries it after the digit and as the operator sees it.
constexpr std::string_view gameStatusText(GameStatus status)
{
    switch (status) {
    case GameStatus::Waiting:
        return "Waiting for players to connect";
    case GameStatus::Running:
        return "Running";
    case GameStatus::Looking:
        break;
    }
    return "Looking for new game host";
}

// The status's short name on a command line: "looking", "waiting" or "running".
constexpr std::string_view gameStatusWord(GameStatus status)
{
    switch (status) {
    case GameStatus::Waiting:
        return "waiting";
    case GameStatus::Running:
        return "running";
    case GameStatus::Looking:
        break;
    }
    return "looking";
}

// The status of that short name; case matters.
constexpr std::optional<GameStatus> gameStatusNamed(std::string_view word)
{
    for (GameStatus status : {GameStatus::Looking, GameStatus::Waiting, GameStatus::Running})
        if (gameStatusWord(status) == word)
            return status;
    return std::nullopt;
}

}  // namespace quellmark
