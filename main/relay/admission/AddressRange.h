// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// One IPv4 or IPv6 address, or a range of them given by a prefix ("192.0.2.0/24",
// "2001:db8:5::/64"). Plain C++: the text is read and written here, without the system's help,
// so that every platform reads a ban the same way.
//
// The players' addresses come as the relay shows them: IPv4 in dotted decimal (also for an IPv4
// player of a server listening on "::"), IPv6 in its usual text. An IPv4 address written as IPv6
// ("::ffff:192.0.2.7", with a prefix of 96 or more) is therefore taken as the IPv4 address, and a
// range matches only addresses of its own family.
class AddressRange
{
public:
    // The range a text names, or nullopt for anything else. Bits of the address beyond the
    // prefix are cleared: "192.0.2.7/24" is 192.0.2.0/24. Leading zeros in an IPv4 part are
    // refused (some read them as octal); zone indices ("%eth0") too.
    static std::optional<AddressRange> parse(std::string_view text);

    // The prefix length: 32 or 128 for a single address.
    int prefix() const { return prefix_; }
    bool isSingleAddress() const { return prefix_ == (v6_ ? 128 : 32); }

    // Whether every address of other lies in this range; for a single address, whether it does.
    bool contains(const AddressRange &other) const;
    // The same for a player's address as the relay shows it; false for a text that is no
    // address.
    bool contains(std::string_view address) const;

    // The canonical text: IPv4 dotted decimal, IPv6 in the recommended form (lower case, the
    // longest run of zero groups as "::"), and "/N" unless it is a single address.
    std::string text() const;

    bool operator==(const AddressRange &other) const
    {
        return v6_ == other.v6_ && prefix_ == other.prefix_ && bytes_ == other.bytes_;
    }
    bool operator!=(const AddressRange &other) const { return !(*this == other); }

private:
    bool v6_ = false;
    int prefix_ = 32;
    std::array<std::uint8_t, 16> bytes_{};  // an IPv4 address in the first four
};

}  // namespace quellmark
