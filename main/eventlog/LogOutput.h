// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

#include "LogFormat.h"

namespace quellmark {

// The program's log on standard error: the relay's events (EventLogPrinter), the program's own
// lines and its errors all go out through writeLogLine, the one writer of standard error, so that
// lines never mix and one place decides how they are written.
//
// Writing never blocks the caller: a line joins a bounded queue (LogQueueBytes) that a thread of
// its own writes out as fast as standard error takes it. While the queue is full, lines are
// dropped and counted; once standard error takes lines again, the count is logged as one line.
// A reader that stopped (a pipe nobody reads, Ctrl-S in a terminal) therefore costs lines, never
// the relay's time.
void writeLogLine(const QByteArray &line);

// One of the program's own lines: into the log that takes them (EventLog::takeProgramLines), which
// shows it in every face; without one, to standard error alone.
void printLogLine(const QString &text, LogLevel level = LogLevel::Info);

// What the log queue may hold before lines are dropped.
constexpr std::size_t LogQueueBytes = 1024 * 1024;

// Waits at most timeoutMs for the queued lines to be written; true when all were. Runs by itself
// when the program ends, so that a stopped reader delays the end by no more than that.
bool flushLogOutput(int timeoutMs);

// Lines dropped so far because the queue was full.
quint64 droppedLogLines();

// A write to standard error whose reader has gone (the end of a shell pipeline, a `tee` that was
// stopped) fails with an error instead of ending the program: the relay goes on serving and only
// those lines are lost. Both programs call it first thing; the log's writer calls it as it starts.
// Defined per system beside StandardError.h (Windows has no such signal: there the write fails).
void ignoreBrokenPipes();

}  // namespace quellmark
