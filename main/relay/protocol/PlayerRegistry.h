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

// The registry of connected players, in the order their connections were accepted. A connection
// is identified by its socket reference alone; the registry neither owns nor uses it.
template <typename SocketRef> class PlayerRegistry
{
public:
    struct Client
    {
        SocketRef Socket;
        std::string Name;
        bool Unnamed = true;
        std::string Address;  // the peer's IPv4 address, taken at registration
    };

    void registerConnection(SocketRef socket, std::string address)
    {
        Clients.push_back(Client{socket, std::string(UnnamedPlayer), true, std::move(address)});
    }

    // Position of the record of socket, or -1.
    int FindClient(SocketRef socket) const
    {
        for (std::size_t i = 0; i < Clients.size(); ++i)
            if (Clients[i].Socket == socket)
                return static_cast<int>(i);
        return -1;
    }

    void rename(int position, std::string_view name)
    {
        Client &client = Clients.at(static_cast<std::size_t>(position));
        client.Name.assign(name);
        client.Unnamed = false;
    }

    // Takes the record of socket out; later records move up one position.
    bool remove(SocketRef socket)
    {
        const int position = FindClient(socket);
        if (position < 0)
            return false;
        Clients.erase(Clients.begin() + position);
        return true;
    }

    // The text of the player list as its frame carries it: one line per record, each followed
    // by CR LF, as many whole lines as fit maxBytes. Lines past the frame are never built, so a
    // large team costs one frame's worth of work.
    std::string playerListText(bool utf8 = false, std::size_t maxBytes = MaxFrameText) const
    {
        std::string text;
        for (const Client &client : Clients) {
            if (text.size() > maxBytes)
                break;
            text += playerLine(client.Name, client.Address, utf8);
            text += "\r\n";
        }
        text.resize(cutPlayerList(text, maxBytes).size());
        return text;
    }

    // Calls visit(client) for every record in the audience, in registration order.
    template <typename Visit> void forEachInAudience(int flags, int index, Visit &&visit) const
    {
        for (std::size_t i = 0; i < Clients.size(); ++i)
            if (inAudience(Clients[i].Unnamed, static_cast<int>(i), flags, index))
                visit(Clients[i]);
    }

    std::size_t size() const { return Clients.size(); }

    std::vector<Client> Clients;
};

}  // namespace quellmark
