// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleDumpMonitor.h"

#include <QDir>
#include <QTimer>

#include "DumpFolder.h"
#include "LogFormat.h"

namespace quellmark {

// Scans a folder for console dumps in time-limited slices on the event loop, and passes on hosts
// and problems as signals. TMonitor calls for a slice every MonitorInterval, the first one a full
// interval after construction, and slices_ calls for the rest of a scan in between. Both lead to
// ScanConsoleDumps, which gives scan_ a deadline and decides whether another slice follows.
ConsoleDumpMonitor::ConsoleDumpMonitor(const QString &folder, QObject *parent, std::chrono::milliseconds sliceBudget)
    : QObject(parent)
    , folder_(QDir(folder).absolutePath())
    , sliceBudget_(sliceBudget)
    , TMonitor(new QTimer(this))
    , slices_(new QTimer(this))
    , dumps_(std::make_unique<DumpFolder>(folder.toStdString()))
    , scan_(std::make_unique<ConsoleDumpScan>(*dumps_, [this](const ScanProblem &problem) { report(problem); }))
{
    TMonitor->setObjectName(QStringLiteral("TMonitor"));
    TMonitor->setInterval(MonitorInterval);
    connect(TMonitor, &QTimer::timeout, this, &ConsoleDumpMonitor::TMonitorTimer);
    slices_->setSingleShot(true);
    slices_->setInterval(0);
    connect(slices_, &QTimer::timeout, this, &ConsoleDumpMonitor::ScanConsoleDumps);
    TMonitor->start();
}

// Defined here because the unique_ptr to DumpFolder needs the complete type, which the header only
// declares.
ConsoleDumpMonitor::~ConsoleDumpMonitor() = default;

void ConsoleDumpMonitor::setEnabled(bool enabled)
{
    if (enabled) {
        // Starting a running timer begins its interval anew, so a repeated call with true puts off
        // the next tick.
        TMonitor->start();
        if (scan_->scanning())
            slices_->start();
    } else {
        TMonitor->stop();
        slices_->stop();
    }
}

void ConsoleDumpMonitor::TMonitorTimer()
{
    ScanConsoleDumps();
}

void ConsoleDumpMonitor::ScanConsoleDumps()
{
    // A slice never holds the players' relay for long: what is left goes on in the next turn of
    // the event loop, after the relay has had its turn.
    const HostSearch search = scan_->tick(std::chrono::steady_clock::now() + sliceBudget_);
    if (search.found)
        emit hostFound(search.host, QStringLiteral("the monitor, from %1").arg(shownFileName(search.dumpName)));
    // A slot called during this slice may have disabled the monitor; with TMonitor stopped, no
    // further slice is queued.
    if (scan_->scanning() && TMonitor->isActive())
        slices_->start();
}

void ConsoleDumpMonitor::report(const ScanProblem &problem)
{
    // The parameter hides the signal of the same name, hence this->.
    emit this->problem(scanProblemText(problem, folder_));
}

QString shownFileName(const std::string &name)
{
    return escapeControls(QString::fromStdString(name));  // UTF-8, as the core gives names
}

QString scanProblemText(const ScanProblem &problem, const QString &folder)
{
    const QString dump = shownFileName(problem.dumpName);
    const QString why = QString::fromStdString(problem.error.message());
    // There is no default: a kind without its own case would get the folder text below.
    switch (problem.kind) {
    case ScanProblem::Kind::UnreadableDump:
        return QStringLiteral("cannot read console dump %1: %2").arg(dump, why);
    case ScanProblem::Kind::UndeletableDump:
        return QStringLiteral("cannot delete console dump %1: %2; it stays until it changes").arg(dump, why);
    case ScanProblem::Kind::FolderNotAccessible:
        break;
    }
    return QStringLiteral("console dump folder %1 not accessible: hidden or read-only for the service (%2)")
        .arg(escapeControls(folder), why);
}

}  // namespace quellmark
