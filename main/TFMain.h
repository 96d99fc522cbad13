#pragma once

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/Frame.h"
#include "relay/FrameDecoder.h"
#include "relay/PlayerRegistry.h"
#include "ui_FMain.h"

class PlayerConnection;
class PlayerServer;
class QTimer;
class QKeyEvent;

namespace quellmark {
class DumpFolder;
}

// The operator's window and the single owner of the server's state: the controls hold the
// configuration the players are sent, SSock listens for players, Clients is the player registry
// and TMonitor drives the console dump monitor.
class TFMain : public QDialog, private Ui::FMain
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 27030;
    static constexpr int MonitorInterval = 3000;  // ms between console dump scans

    // Listens on every IPv4 address at port (0: the system picks one) and looks for console dumps
    // in dumpFolder. When listening fails, startError() says why and nothing else runs.
    explicit TFMain(quint16 port = DefaultPort, const QString &dumpFolder = QStringLiteral("."),
                    QWidget *parent = nullptr);
    ~TFMain() override;

    QString startError() const { return startError_; }
    quint16 serverPort() const;

    // Connection events (relay/ConnectionEvents.cpp).
    void SSockAccept(PlayerConnection *socket);
    void SSockClientRead(PlayerConnection *socket);
    void SSockClientDisconnect(PlayerConnection *socket);

    // Operator actions (operator/OperatorActions.cpp).
    void BSetGamehostClick();
    void BSendClick();
    void RBRunningClick();
    void MSettingsChange();
    void CBScanClick();

    // Console dump monitor (monitor/MonitorTick.cpp).
    void TMonitorTimer();
    void ScanConsoleDumps();
    bool PurgeConsoleDumps();

    // Player registry (relay/ConnectionEvents.cpp).
    int FindClient(PlayerConnection *socket) const;
    void RefreshPlayerList();

    // Sending routines (relay/Sending.cpp). text is the type letter followed by the message
    // text. They return false when some recipient's connection failed and is being ended.
    bool SendToAudience(std::string_view text, int flags, int index);
    bool SendPlayerList(int flags, int index);
    bool SendGameStatus(int flags, int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void connectHandlers();
    bool listenOn(quint16 port);
    bool deliver(PlayerConnection *socket, const char *frame, std::size_t length);
    void endConnectionLater(PlayerConnection *socket);
    void connectionFailed(PlayerConnection *socket);
    void reportError(const QString &message);
    void showNextError();
    void setupConnection(PlayerConnection *socket);
    void handleFrame(PlayerConnection *socket, char letter, std::string_view text);

    PlayerServer *SSock = nullptr;
    QTimer *TMonitor = nullptr;
    std::array<char, quellmark::MaxFrameSize> RecvBuffer{};
    std::array<char, quellmark::MaxFrameSize> SendBuffer{};
    quellmark::PlayerRegistry<PlayerConnection *> Clients;

    std::unordered_map<PlayerConnection *, quellmark::FrameDecoder> inbound_;
    QSet<PlayerConnection *> ending_;            // connections whose end is queued
    std::string playerList_;               // LBClients' text as bytes, CR LF after every line
    std::vector<std::string> shownLines_;  // the lines LBClients shows, as bytes
    std::unique_ptr<quellmark::DumpFolder> dumps_;
    QString startError_;
    QStringList pendingErrors_;
    bool errorBoxOpen_ = false;
};
