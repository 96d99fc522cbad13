// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Frame.h"

namespace quellmark {

// Audience flags: which records a frame goes to besides the one named by position.
enum AudienceFlag : int {
    ToUnnamed = 1,  // players who have not sent a name yet
    ToNamed = 2,  // players who have
};

// Whether the record at position, with the given Unnamed flag, receives a frame sent with
// flags and index. A record that meets more than one condition still receives it once.
constexpr bool inAudience(bool unnamed, int position, int flags, int index)
{
    return (unnamed && (flags & ToUnnamed)) || (!unnamed && (flags & ToNamed)) || position == index;
}

// The name a player has until it sends one.
constexpr std::string_view UnnamedPlayer = "(unnamed)";

// The most bytes of a name that a player list line shows. All lines share one frame of 1021
// bytes; with names this long a line takes at most 84 bytes (the name, " (", an address of up to
// 15 characters, ")" and CR LF), so at least 12 players always fit, and one player's name can
// never fill the frame and push everybody else off it. 64 bytes is twice what IRC servers allow
// for a nickname and holds 32 two-byte or 21 three-byte UTF-8 characters, so real names are not
// cut. The name itself is kept whole: the chat relay and the log use it as the player sent it.
constexpr std::size_t MaxShownNameBytes = 64;

// One line of the player list, without its CR LF: the name cut to MaxShownNameBytes, " (", the
// address and ")". Bytes of the name below 0x20 show as blanks, so a name cannot break the list
// into forged lines. utf8: the players' texts are UTF-8, and the cut does not split a character.
std::string playerLine(std::string_view name, std::string_view address, bool utf8 = false);
// The name as that line shows it.
std::string shownName(std::string_view name, bool utf8 = false);

// What the registry knows of one player: the name it chose, whether it has sent one, and the
// address the player list shows. The relay's record of a connection is a Client and more; the
// registry neither owns nor copies it.
struct Client
{
    std::string Name{UnnamedPlayer};
    bool Unnamed = true;
    std::string Address;  // the peer's address, taken when the connection was accepted
    int Position = -1;  // its place in Clients; -1 while not registered
};

// The registry of connected players, in the order their connections were accepted. Record is a
// Client (the relay's record of a connection); the registry holds references to records.
template <typename Record> class PlayerRegistry
{
public:
    void registerConnection(Record *record)
    {
        record->Position = static_cast<int>(Clients.size());
        Clients.push_back(record);
    }

    // Position of record, or -1. The record knows its place, so finding it costs nothing.
    int FindClient(const Record *record) const
    {
        const int position = record->Position;
        if (position < 0 || static_cast<std::size_t>(position) >= Clients.size() || Clients[position] != record)
            return -1;
        return position;
    }

    void rename(Record *record, std::string_view name)
    {
        record->Name.assign(name);
        record->Unnamed = false;
    }

    // Takes record out; later records move up one position.
    bool remove(Record *record)
    {
        const int position = FindClient(record);
        if (position < 0)
            return false;
        Clients.erase(Clients.begin() + position);
        for (std::size_t i = static_cast<std::size_t>(position); i < Clients.size(); ++i)
            Clients[i]->Position = static_cast<int>(i);
        record->Position = -1;
        return true;
    }

    // The text of the player list as its frame carries it: one line per record, each followed
    // by CR LF, as many whole lines as fit maxBytes. Lines past the frame are never built, so a
    // large team costs one frame's worth of work.
    std::string playerListText(bool utf8 = false, std::size_t maxBytes = MaxFrameText) const
    {
        std::string text;
        for (const Record *record : Clients) {
            if (text.size() > maxBytes)
                break;
            text += playerLine(record->Name, record->Address, utf8);
            text += "\r\n";
        }
        text.resize(cutPlayerList(text, maxBytes).size());
        return text;
    }

    // Calls visit(record) for every record in the audience, in registration order.
    template <typename Visit> void forEachInAudience(int flags, int index, Visit &&visit) const
    {
        for (std::size_t i = 0; i < Clients.size(); ++i)
            if (inAudience(Clients[i]->Unnamed, static_cast<int>(i), flags, index))
                visit(*Clients[i]);
    }

    // How many records have a name.
    std::size_t namedCount() const
    {
        std::size_t named = 0;
        for (const Record *record : Clients)
            named += record->Unnamed ? 0 : 1;
        return named;
    }

    std::size_t size() const { return Clients.size(); }

    // The record the operator knows by number (its serial()), or nullptr.
    template <typename Number> Record *numbered(Number number) const
    {
        for (Record *record : Clients)
            if (record->serial() == number)
                return record;
        return nullptr;
    }

    std::vector<Record *> Clients;
};

}  // namespace quellmark
