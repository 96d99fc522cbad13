// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quellmark::load {

// Readings of another process from /proc; -1 when the process or the field is not there.

// VmRSS from /proc/PID/status, in KiB.
int64_t residentKib(int pid);

// utime + stime from /proc/PID/stat, in clock ticks (sysconf(_SC_CLK_TCK) a second).
int64_t cpuTicks(int pid);

}  // namespace quellmark::load
