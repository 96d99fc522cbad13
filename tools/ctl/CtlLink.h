// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quellmark::ctl {

// quellmark-ctl's end of the control channel, one implementation per system: a Unix domain
// socket (CtlLinkUnix.cpp), or on Windows the server's named pipe (CtlLinkWindows.cpp).
class CtlLink
{
public:
    CtlLink() = default;
    ~CtlLink();
    CtlLink(const CtlLink &) = delete;
    CtlLink &operator=(const CtlLink &) = delete;

    // Connects to the control channel at path; false with a one-line reason in error (with a
    // hint for the usual causes).
    bool connect(const std::string &path, std::string &error);
    // Sends every byte; false with the reason in error.
    bool sendAll(const std::string &bytes, std::string &error);
    // Waits for bytes: how many came, 0 when the server closed its end, -1 with the reason in
    // error.
    long receive(char *buffer, std::size_t size, std::string &error);

private:
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
};

// Where the control channel is when --socket does not say. Unix: $QUELLMARK_CONTROL; else
// /run/quellmark-server/control if it exists; else $XDG_RUNTIME_DIR/quellmark-server/control.
// Windows: $QUELLMARK_CONTROL, else \\.\pipe\quellmark-server-control. Empty when none applies.
std::string defaultSocketPath();

// --socket's lines of the help text: the defaults, as above.
std::string socketOptionHelp();

// The command line as UTF-8, which the protocol speaks: argv as it is on Unix; on Windows the
// system's wide command line (argv holds only the ANSI code page's characters). Standard input
// is read as the bytes it holds (on Windows not as text, which would drop CRs).
std::vector<std::string> utf8Arguments(int argc, char **argv);
void readStandardInputAsBytes();

}  // namespace quellmark::ctl
