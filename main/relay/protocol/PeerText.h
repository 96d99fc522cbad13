// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quellmark {

// A peer's address and port as the log and the control socket show them: "10.0.0.7:50412", and
// for an IPv6 address, whose own colons would run into the port's, "[::1]:58644" (as in URLs).
inline std::string peerText(std::string_view address, unsigned port)
{
    std::string text;
    const bool v6 = address.find(':') != std::string_view::npos;
    if (v6)
        text += '[';
    text += address;
    if (v6)
        text += ']';
    text += ':';
    text += std::to_string(port);
    return text;
}

}  // namespace quellmark
