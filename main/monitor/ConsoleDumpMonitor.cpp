#include "ConsoleDumpMonitor.h"

#include <QTimer>

#include "ConsoleDumpScan.h"
#include "DumpFolder.h"

namespace quellmark {

ConsoleDumpMonitor::ConsoleDumpMonitor(const QString &folder, QObject *parent)
    : QObject(parent)
    , TMonitor(new QTimer(this))
    , dumps_(std::make_unique<DumpFolder>(folder.toStdString()))
    , scan_(std::make_unique<ConsoleDumpScan>(*dumps_))
{
    TMonitor->setObjectName(QStringLiteral("TMonitor"));
    TMonitor->setInterval(MonitorInterval);
    connect(TMonitor, &QTimer::timeout, this, &ConsoleDumpMonitor::TMonitorTimer);
    TMonitor->start();
}

ConsoleDumpMonitor::~ConsoleDumpMonitor() = default;

void ConsoleDumpMonitor::setEnabled(bool enabled)
{
    if (enabled)
        TMonitor->start();
    else
        TMonitor->stop();
}

void ConsoleDumpMonitor::TMonitorTimer()
{
    ScanConsoleDumps();
}

void ConsoleDumpMonitor::ScanConsoleDumps()
{
    // A tick never holds the players' relay for long: what is left waits for the next tick.
    const HostSearch search = scan_->tick(std::chrono::steady_clock::now() + MonitorTickBudget);
    if (search.found)
        emit hostFound(search.host, QStringLiteral("the monitor, from %1").arg(QString::fromStdString(search.dumpName)));
}

}  // namespace quellmark
