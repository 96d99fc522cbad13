// What the operator's buttons, status radio buttons, settings memo and monitor box send.
#include "TFMain.h"

#include <QTimer>

#include "WireText.h"

using namespace quellmark;

namespace {
// The game host and the broadcast line are short texts: at most MaxShortText bytes go out.
std::string shortFrameText(char letter, const QString &text)
{
    const std::string bytes = toWire(text);
    std::string frameText(1, letter);
    frameText += cutText(bytes, MaxShortText);
    return frameText;
}
}  // namespace

void TFMain::BSetGamehostClick()
{
    SendToAudience(shortFrameText('c', ENewGameServer->text()), ToNamed, -1);
    // Checking "Running" sends the status when it was not checked before; the status then goes
    // out once more, so the players hear "Running" twice or, if it was already on, once.
    RBRunning->setChecked(true);
    RBRunningClick();
}

void TFMain::BSendClick()
{
    // A line that did not reach everybody stays in the box, so the operator can send it again.
    if (SendToAudience(shortFrameText('m', EBMessage->text()), ToUnnamed | ToNamed, -1))
        EBMessage->clear();
}

void TFMain::RBRunningClick()
{
    SendGameStatus(ToUnnamed | ToNamed, -1);
}

void TFMain::MSettingsChange()
{
    // Every change the operator makes publishes the whole text; the text loaded at start is
    // not a change.
    if (MSettings->document()->isModified())
        SendToAudience("s" + memoToWire(MSettings), ToUnnamed | ToNamed, -1);
}

void TFMain::CBScanClick()
{
    if (CBScan->isChecked())
        TMonitor->start();
    else
        TMonitor->stop();
}
