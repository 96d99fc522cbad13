// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeSession.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Frame.h"
#include "ProbeFrameSplitter.h"
#include "ProbeFrameText.h"
#include "ProbeNet.h"

namespace quellmark::probe {

namespace {

// Holds one conversation with the server over a socket that the caller opened, and returns the
// exit code. Frames to send gather in one string, first from the options and then from standard
// input, and leave it as the socket accepts them. Received bytes go through the splitter, the
// greeting filter and the renderer to standard output. The silence timeout runs only once that
// string is empty and standard input is no longer read.
constexpr std::size_t MaxText = MaxFrameText;

using Clock = std::chrono::steady_clock;

// Texts reach here within the frame limit, so encodeFrame cuts nothing.
void appendFrame(std::string &out, char letter, std::string_view text)
{
    out += encodeFrame(letter, text);
}

void warn(const std::string &message)
{
    std::fprintf(stderr, "quellmark-probe: %s\n", message.c_str());
}

// Hides the greeting when asked: w, u, g, s in that order, then a c that comes right after s.
class GreetingFilter
{
public:
    explicit GreetingFilter(bool quiet)
        : step_(quiet ? 0 : Done)
    { }

    // Each match moves one step along the order, and the first unit that does not match ends the
    // hiding for good. So w, u, g, s, c, c hides five units and prints the last c, while w, g
    // hides only w. Units that are not frames end it too.
    bool hides(const ReceivedUnit &unit)
    {
        static constexpr char order[] = "wugsc";
        if (step_ == Done)
            return false;
        if (unit.kind == ReceivedUnit::Kind::Frame && unit.letter == order[step_]) {
            step_ = step_ + 1 == Done ? Done : step_ + 1;
            return true;
        }
        step_ = Done;
        return false;
    }

private:
    static constexpr int Done = 5;
    int step_;
};

// Turns standard input into chat frames, one per line.
class StdinLines
{
public:
    // A line may be spread over several reads, so line_ and lineBytes_ carry over from one call to
    // the next.
    void feed(std::string_view bytes, std::string &out)
    {
        for (const char c : bytes) {
            if (c == '\n') {
                endLine(out);
                continue;
            }
            ++lineBytes_;
            // Bytes past this limit are counted but not kept, so an endless line takes no more
            // memory.
            if (lineBytes_ <= MaxText + 1)  // one more for a CR that may precede the LF
                line_ += c;
        }
    }

    // Sends a last line that has no LF. Input that ended in LF has no bytes pending, so no extra
    // empty frame follows it.
    void finish(std::string &out)
    {
        if (lineBytes_ > 0)
            endLine(out);
    }

private:
    void endLine(std::string &out)
    {
        // Skipped lines are counted as well, so the number in a warning matches the line's place
        // in the input.
        ++number_;
        // A line of MaxText bytes plus CR is kept whole, loses the CR and is sent. MaxText + 1
        // bytes without a CR are also kept whole but fail the size test; with one byte more the
        // line is cut, and its last kept byte must not be taken for the line's final CR.
        const bool cut = lineBytes_ > line_.size();
        if (!cut && !line_.empty() && line_.back() == '\r')
            line_.pop_back();
        if (cut || line_.size() > MaxText)
            warn("stdin line " + std::to_string(number_) + " skipped: longer than " + std::to_string(MaxText)
                 + " bytes");
        else if (line_.find('\0') != std::string::npos)
            warn("stdin line " + std::to_string(number_) + " skipped: it holds a zero byte, which ends a frame");
        else
            appendFrame(out, 'm', line_);
        line_.clear();
        lineBytes_ = 0;
    }

    std::string line_;
    std::size_t lineBytes_ = 0;  // the whole line's length, also past what line_ keeps
    long number_ = 0;
};

}  // namespace

// The name goes out before the chat lines, and those before anything from standard input. The
// socket is left open on every return, for the caller to close.
int runProbeSession(Socket fd, const ProbeOptions &options, bool readStdin)
{
    std::string out;
    if (options.sendName)
        appendFrame(out, 'n', options.name);
    for (const std::string &line : options.chatLines)
        appendFrame(out, 'm', line);

    ProbeFrameSplitter splitter;
    GreetingFilter greeting(options.quietGreeting);
    StdinLines stdinLines;
    const auto print = [&](const ReceivedUnit &unit) {
        if (greeting.hides(unit))
            return;
        const std::string line = renderUnit(unit) + '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    };

    const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.waitSeconds));
    Clock::time_point lastActivity = Clock::now();
    char buffer[65536];
    for (;;) {
        // Flushed before each wait, so that output into a pipe or file does not sit in the buffer
        // while the server is silent.
        std::fflush(stdout);
        int timeoutMs = -1;
        if (out.empty() && !readStdin) {
            const auto left = lastActivity + wait - Clock::now();
            if (left <= Clock::duration::zero()) {
                // Silence: a frame the server left unfinished is shown, but it is no failure.
                splitter.finish(print);
                std::fflush(stdout);
                return ExitOk;
            }
            // Rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0 and spin until
            // the time is over. The option parser's limit of 86400 seconds keeps the value within
            // int.
            timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }

        // Writability is asked for only while something is to be sent; an idle socket is nearly
        // always writable, and the wait would return at once each time.
        const Readiness ready = waitReady(fd, !out.empty(), readStdin, timeoutMs);
        if (ready.failed) {
            warn("waiting failed: " + socketErrorText(lastSocketError()));
            return ExitConnectionLost;
        }

        if (ready.readable) {
            // Receives until the socket has no more for now, so everything that has arrived is
            // printed before the next send or wait.
            for (;;) {
                int error = 0;
                const long n = receiveSome(fd, buffer, sizeof buffer, error);
                if (n > 0) {
                    lastActivity = Clock::now();
                    splitter.feed(std::string_view(buffer, std::size_t(n)), print);
                    continue;
                }
                if (n == 0) {
                    // finish hands over what is left and tells whether a frame was incomplete,
                    // which makes the close a lost connection and not a normal end.
                    if (splitter.finish(print)) {
                        std::fflush(stdout);
                        warn("the server closed the connection in the middle of a frame");
                        return ExitConnectionLost;
                    }
                    std::fflush(stdout);
                    return ExitOk;
                }
                if (wouldBlock(error))
                    break;
                splitter.finish(print);
                std::fflush(stdout);
                warn("connection lost: " + socketErrorText(error));
                return ExitConnectionLost;
            }
        }

        if (!out.empty() && ready.writable) {
            int error = 0;
            const long n = sendSome(fd, out.data(), out.size(), error);
            if (n > 0) {
                // send may take only part of the data; the rest stays in front for the next round.
                out.erase(0, std::size_t(n));
                lastActivity = Clock::now();
            } else if (n < 0 && !wouldBlock(error)) {
                warn("connection lost while sending: " + socketErrorText(error));
                return ExitConnectionLost;
            }
        }

        if (readStdin && ready.input) {
            // A result of -1 means nothing was there after all, and the loop simply waits again.
            const long n = readInput(buffer, sizeof buffer);
            if (n > 0) {
                stdinLines.feed(std::string_view(buffer, std::size_t(n)), out);
            } else if (n == 0) {
                stdinLines.finish(out);
                readStdin = false;
                // The silence is counted from here. With a wait of 1 second and input that ends
                // after 10 quiet seconds, the old time would end the session at once if nothing
                // was left to send.
                lastActivity = Clock::now();
            }
        }
    }
}

}  // namespace quellmark::probe
