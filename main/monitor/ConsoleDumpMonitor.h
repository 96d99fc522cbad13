// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

#include "ConsoleDumpScan.h"

class QTimer;

namespace quellmark {

class DumpFolder;

// Every tick looks for the game's console dumps in a folder and says which game host it found
// in them; the server announces it through the same entry as the operator's "Set Gamehost".
//
// A tick's scan works in slices of at most sliceBudget each. What the first slice leaves goes
// on in the next turns of the event loop, one slice a turn, with the players' relay served in
// between, so that the host comes out in the tick that found it.
class ConsoleDumpMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int MonitorInterval = 3000;  // ms between scans

    explicit ConsoleDumpMonitor(const QString &folder, QObject *parent = nullptr,
                                std::chrono::milliseconds sliceBudget = MonitorTickBudget);
    ~ConsoleDumpMonitor() override;

    // Starts or stops the ticks, and with them the slices of a scan under way; a scan stopped
    // half-way goes on once the monitor runs again.
    void setEnabled(bool enabled);

    void TMonitorTimer();
    // One slice of the scan; starts a scan when none is under way.
    void ScanConsoleDumps();

signals:
    // A scan found the game host in a dump (its bare file name in source) and has deleted the
    // dumps it found.
    void hostFound(const std::string &host, const QString &source);
    // Something the monitor could not do, for the log: a dump it cannot read or delete, or a
    // folder it cannot see or write.
    void problem(const QString &message);

private:
    void report(const ScanProblem &problem);

    QString folder_;  // for the log, absolute
    std::chrono::milliseconds sliceBudget_;
    QTimer *TMonitor = nullptr;
    QTimer *slices_ = nullptr;  // the next slice of a scan under way, in the next turn of the loop
    std::unique_ptr<DumpFolder> dumps_;
    std::unique_ptr<ConsoleDumpScan> scan_;
};

// A file's name as the log shows it: a name holding a line feed or other control bytes stays
// one line.
QString shownFileName(const std::string &name);

// The log's text for a problem of a scan of folder.
QString scanProblemText(const ScanProblem &problem, const QString &folder);

}  // namespace quellmark
