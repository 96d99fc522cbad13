// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessReadings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quellmark::load {

// Takes memory and CPU figures of another process by opening its /proc text files afresh on each
// call, so nothing is kept between calls; a file that cannot be opened reads as empty and ends in
// -1.
int64_t residentKib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtoll(line.c_str() + 6, nullptr, 10);
    return -1;
}

int64_t cpuTicks(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields are counted after it.
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    // For "7 (a b) S 1" the first word read here is S, so i follows the field numbering of the
    // stat file.
    std::istringstream fields(all.substr(close + 1));
    std::string field;
    int64_t utime = -1, stime = -1;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // field 3 is the state
        if (i == 14)
            utime = std::strtoll(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoll(field.c_str(), nullptr, 10);
    }
    // Both start at -1, so a line that ends before field 15 gives -1 and not a partial sum.
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

}  // namespace quellmark::load
