// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemNotify.h"

namespace quellmark {

// Windows has no systemd to tell: nothing is sent.
bool notifySystemd(std::string_view)
{
    return false;
}

}  // namespace quellmark
