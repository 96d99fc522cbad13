// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "GameStatus.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace quellmark {

class Server;

// The controls of the window that the operator's actions read.
struct OperatorControls
{
    QLineEdit *gameHost = nullptr;  // ENewGameServer
    QLineEdit *message = nullptr;  // EBMessage
    QPlainTextEdit *welcome = nullptr;
    QPlainTextEdit *settings = nullptr;
    QRadioButton *running = nullptr;
    QRadioButton *waiting = nullptr;
    QRadioButton *looking = nullptr;
    QCheckBox *scan = nullptr;
};

// What the operator's buttons, status radio buttons, memos and monitor box do: each action
// reads its controls, converts through the players' code page, and calls the server, which
// sends. The window connects its controls to these and owns this object.
class OperatorActions : public QObject
{
    Q_OBJECT
public:
    OperatorActions(Server &server, const OperatorControls &controls, QObject *parent = nullptr);

    void BSetGamehostClick();
    void BSendClick();
    void RBRunningClick();
    void MSettingsChange();
    void MWelcomeChange();
    // What the game host box holds is what players who join later are greeted with.
    void ENewGameServerChange();
    void CBScanClick();

    // While following, the memos show texts the server set elsewhere (the control socket, a
    // reload): their changes are the server's own and are not sent back.
    void setFollowing(bool following) { following_ = following; }

    // The status whose radio button is checked.
    GameStatus checkedStatus() const;
    // The host the relay announced, as the box shows it: as long as the operator leaves the box
    // so, the relay keeps the host's own bytes rather than the box's rendering of them.
    void rememberAnnouncedHost(const std::string &host, const QString &shown);
    // What the game host box holds, as the players get it.
    std::string gameHostBytes() const;

private:
    Server &server_;
    OperatorControls controls_;
    QString hostShown_;
    std::string hostBytes_;
    bool following_ = false;
};

}  // namespace quellmark
