#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QTimer;

namespace quellmark {

class ConsoleDumpScan;
class DumpFolder;

// Every tick looks for the game's console dumps in a folder and says which game host it found
// in them; the server announces it through the same entry as the operator's "Set Gamehost".
class ConsoleDumpMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int MonitorInterval = 3000;  // ms between scans

    explicit ConsoleDumpMonitor(const QString &folder, QObject *parent = nullptr);
    ~ConsoleDumpMonitor() override;

    // Starts or stops the ticks.
    void setEnabled(bool enabled);

    void TMonitorTimer();
    void ScanConsoleDumps();

signals:
    // A scan found the game host in a dump (its bare file name in source) and has deleted the
    // dumps it found.
    void hostFound(const std::string &host, const QString &source);

private:
    QTimer *TMonitor = nullptr;
    std::unique_ptr<DumpFolder> dumps_;
    std::unique_ptr<ConsoleDumpScan> scan_;  // may take several ticks, within a time budget each
};

}  // namespace quellmark
