// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace quellmark {

// Descriptors held back from the players. When accepting a player fails for want of
// descriptors, the reserve is given up, so that the rest of the program (the console dump
// monitor reading a dump, Qt starting a helper thread) still finds some; accepting resumes only
// once the reserve could be taken again, that is once players have left.
class DescriptorReserve
{
public:
    // Takes size descriptors at once.
    explicit DescriptorReserve(int size);
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve &) = delete;
    DescriptorReserve &operator=(const DescriptorReserve &) = delete;

    // Takes the whole reserve, or nothing. Returns whether it is held now.
    bool take();
    void giveUp();

private:
    int size_;
    std::vector<int> descriptors_;
};

}  // namespace quellmark
