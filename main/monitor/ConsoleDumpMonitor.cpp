#include "ConsoleDumpMonitor.h"

#include <QTimer>

#include "monitor/ConsoleDumpScan.h"
#include "monitor/DumpFolder.h"
#include "relay/TeamRelay.h"

namespace quellmark {

ConsoleDumpMonitor::ConsoleDumpMonitor(TeamRelay &relay, const QString &folder, QObject *parent)
    : QObject(parent)
    , relay_(relay)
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

bool ConsoleDumpMonitor::isEnabled() const
{
    return TMonitor->isActive();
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
        relay_.SetGamehost(search.host, QStringLiteral("the monitor, from %1").arg(QString::fromStdString(search.dumpName)));
}

bool ConsoleDumpMonitor::PurgeConsoleDumps()
{
    return dumps_->purge();
}

}  // namespace quellmark
