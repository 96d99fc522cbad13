// SPDX-License-Identifier: GPL-3.0-or-later
#include "OperatorActions.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "Server.h"
#include "WireText.h"

namespace quellmark {

OperatorActions::OperatorActions(Server &server, const OperatorControls &controls, QObject *parent)
    : QObject(parent)
    , server_(server)
    , controls_(controls)
{ }

void OperatorActions::BSetGamehostClick()
{
    server_.announceGameHost(gameHostBytes(), QStringLiteral("the operator"));
}

void OperatorActions::BSendClick()
{
    // A line that did not reach everybody stays in the box, so the operator can send it again.
    if (server_.broadcast(server_.codePage().encode(controls_.message->text())))
        controls_.message->clear();
}

void OperatorActions::RBRunningClick()
{
    server_.setGameStatus(checkedStatus());
}

void OperatorActions::MSettingsChange()
{
    // Every change publishes the whole text, an undo back to an earlier text too. The memo may
    // report one edit twice, the first time with the text unchanged: that is no change, and
    // neither is the text loaded at start.
    if (following_)
        return;
    std::string text = memoToWire(server_.codePage(), controls_.settings);
    if (text != server_.settingsText())
        server_.publishSettings(std::move(text));
}

void OperatorActions::MWelcomeChange()
{
    if (following_)
        return;
    server_.setWelcomeText(memoToWire(server_.codePage(), controls_.welcome));
}

void OperatorActions::ENewGameServerChange()
{
    server_.setGreetingHost(gameHostBytes());
}

void OperatorActions::CBScanClick()
{
    server_.setMonitorEnabled(controls_.scan->isChecked());
}

GameStatus OperatorActions::checkedStatus() const
{
    if (controls_.waiting->isChecked())
        return GameStatus::Waiting;
    if (controls_.running->isChecked())
        return GameStatus::Running;
    return GameStatus::Looking;
}

void OperatorActions::rememberAnnouncedHost(const std::string &host, const QString &shown)
{
    hostBytes_ = host;
    hostShown_ = shown;
}

std::string OperatorActions::gameHostBytes() const
{
    const QString text = controls_.gameHost->text();
    return text == hostShown_ ? hostBytes_ : server_.codePage().encode(text);
}

}  // namespace quellmark
