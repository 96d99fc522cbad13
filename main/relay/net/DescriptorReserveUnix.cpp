// SPDX-License-Identifier: GPL-3.0-or-later
#include "DescriptorReserve.h"

#include <fcntl.h>
#include <unistd.h>

namespace quellmark {

DescriptorReserve::DescriptorReserve(int size)
    : size_(size)
{
    take();
}

DescriptorReserve::~DescriptorReserve()
{
    giveUp();
}

bool DescriptorReserve::take()
{
    // Counts what is already held, so a call on a full reserve opens nothing.
    while (int(descriptors_.size()) < size_) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            // Closes the ones opened so far: a partial reserve would keep descriptors from the
            // rest of the program.
            giveUp();
            return false;
        }
        descriptors_.push_back(descriptor);
    }
    return true;
}

void DescriptorReserve::giveUp()
{
    for (const int descriptor : descriptors_)
        ::close(descriptor);
    // Emptied so that a second call, such as the destructor's, closes nothing twice.
    descriptors_.clear();
}

}  // namespace quellmark
