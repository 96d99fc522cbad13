// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <functional>

namespace quellmark {

// The relay's passes of work and its clock. A pass handles the sockets found ready at one moment,
// one operator action or one tick; passes may nest (an operator action inside a handler), and
// when the outermost one ends, the relay ends the connections that failed and writes every
// connection's output once. The clock is read once a pass: the flow rules count in tens of
// milliseconds and more, and a line to a thousand players would otherwise read it a thousand
// times.
class Passes
{
public:
    // ends runs when the outermost pass ends, still inside it (with its clock); ended runs once
    // it is over, so that what it does opens passes of its own.
    Passes(std::function<void()> ends, std::function<void()> ended)
        : ends_(std::move(ends))
        , ended_(std::move(ended))
    {
        clock_.start();
    }

    // One pass, from construction to destruction.
    class Pass
    {
    public:
        explicit Pass(Passes &passes)
            : passes_(passes)
        {
            ++passes_.depth_;
        }
        ~Pass()
        {
            if (passes_.depth_ > 1) {
                --passes_.depth_;
                return;
            }
            passes_.ends_();
            passes_.depth_ = 0;
            passes_.nowMs_ = -1;
            passes_.ended_();
        }
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

    private:
        Passes &passes_;
    };

    // Milliseconds on a monotonic clock, as this pass first read it.
    std::int64_t nowMs()
    {
        if (depth_ == 0)
            return clock_.elapsed();
        if (nowMs_ < 0)
            nowMs_ = clock_.elapsed();
        return nowMs_;
    }

private:
    std::function<void()> ends_;
    std::function<void()> ended_;
    int depth_ = 0;
    std::int64_t nowMs_ = -1;  // the clock as this pass read it; -1: not read yet
    QElapsedTimer clock_;
};

}  // namespace quellmark
