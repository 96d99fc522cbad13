#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace quellmark {

class ConsoleDumpScan;
class DumpFolder;
class TeamRelay;

// Every tick looks for the game's console dumps in a folder and announces the game host found
// in them, through the same entry as the operator's "Set Gamehost".
class ConsoleDumpMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int MonitorInterval = 3000;  // ms between scans

    ConsoleDumpMonitor(TeamRelay &relay, const QString &folder, QObject *parent = nullptr);
    ~ConsoleDumpMonitor() override;

    // Starts or stops the ticks.
    void setEnabled(bool enabled);
    bool isEnabled() const;

    void TMonitorTimer();
    void ScanConsoleDumps();
    bool PurgeConsoleDumps();

private:
    TeamRelay &relay_;
    QTimer *TMonitor = nullptr;
    std::unique_ptr<DumpFolder> dumps_;
    std::unique_ptr<ConsoleDumpScan> scan_;  // may take several ticks, within a time budget each
};

}  // namespace quellmark
