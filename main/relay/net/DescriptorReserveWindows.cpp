// SPDX-License-Identifier: GPL-3.0-or-later
#include "DescriptorReserve.h"

namespace quellmark {

// Windows has no per-process limit on sockets or handles that players could use up before the
// rest of the program: there is nothing to hold back, and the reserve is always held.
DescriptorReserve::DescriptorReserve(int size)
    : size_(size)
{ }

DescriptorReserve::~DescriptorReserve() = default;

bool DescriptorReserve::take()
{
    return true;
}

void DescriptorReserve::giveUp() { }

}  // namespace quellmark
