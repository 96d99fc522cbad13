// SPDX-License-Identifier: GPL-3.0-or-later
#include "NamingSettle.h"

#include "Frame.h"

namespace quellmark::load {

std::string NamingSettle::frames(int index)
{
    return encodeFrame('n', "p" + std::to_string(index)) + encodeFrame('m', std::string(Line));
}

}  // namespace quellmark::load
