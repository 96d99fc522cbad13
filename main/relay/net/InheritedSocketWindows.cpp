// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has no socket activation: no service manager hands a listening socket to the program,
// which always opens its own.
#include "SystemSocket.h"

namespace quellmark {

ListenResult takeInheritedListeningSocket()
{
    return {};
}

}  // namespace quellmark
