#include "ConsoleDumpMonitor.h"

#include <QTimer>

#include "monitor/DumpFolder.h"
#include "monitor/DumpScan.h"
#include "relay/TeamRelay.h"

namespace quellmark {

ConsoleDumpMonitor::ConsoleDumpMonitor(TeamRelay &relay, const QString &folder, QObject *parent)
    : QObject(parent)
    , relay_(relay)
    , TMonitor(new QTimer(this))
    , dumps_(std::make_unique<DumpFolder>(folder.toStdString()))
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
    const HostSearch search = scanConsoleDumps(*dumps_);
    if (search.found)
        relay_.SetGamehost(search.host, QStringLiteral("the monitor"));
}

bool ConsoleDumpMonitor::PurgeConsoleDumps()
{
    return dumps_->purge();
}

}  // namespace quellmark
