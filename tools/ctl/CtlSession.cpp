// SPDX-License-Identifier: GPL-3.0-or-later
#include "CtlSession.h"

#include "ControlProtocol.h"

namespace quellmark::ctl {

// Runs one request over a connected link: sends the line, then cuts the received bytes into lines
// until one of them ends the reply. Data lines go to the callback at once, while a status line
// sets Ok or Error. A line of unknown kind or a lost connection leaves the kind at its initial
// Lost.
ReplyEnd exchange(CtlLink &link, const std::string &request, const std::function<void(const std::string &)> &onData)
{
    ReplyEnd end;
    std::string error;
    // The server may have said why before it closed: read on.
    if (!link.sendAll(request + '\n', error))
        end.text = error;
    std::string pending;
    char buffer[16384];
    for (;;) {
        for (std::size_t newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
            const std::string line = pending.substr(0, newline);
            // The line is a copy, so it stays valid after its bytes leave pending; what remains
            // may be an incomplete line that the next receive completes.
            pending.erase(0, newline + 1);
            switch (control::replyLineKind(line)) {
            case control::ReplyLineKind::Data:
                onData(std::string(control::replyLineText(line)));
                break;
            case control::ReplyLineKind::Ok:
                end.kind = ReplyEnd::Ok;
                end.text = control::replyLineText(line);
                return end;
            case control::ReplyLineKind::Error:
                end.kind = ReplyEnd::Error;
                end.text = control::replyLineText(line);
                return end;
            case control::ReplyLineKind::Other:
                end.text = "the server's reply is not understood: " + line.substr(0, 80);
                return end;
            }
        }
        const long n = link.receive(buffer, sizeof buffer, error);
        if (n > 0) {
            pending.append(buffer, std::size_t(n));
            continue;
        }
        // A failed send has already set the text, and that earlier cause is kept.
        if (end.text.empty())
            end.text = n == 0 ? "the server closed the connection" : error;
        return end;
    }
}

}  // namespace quellmark::ctl
