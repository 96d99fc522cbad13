// What the operator's buttons, status radio buttons, settings memo and monitor box do: each
// reads its controls and hands the bytes to the relay, which sends.
#include "TFMain.h"

#include "WireText.h"
#include "monitor/ConsoleDumpMonitor.h"

using namespace quellmark;

void TFMain::BSetGamehostClick()
{
    relay_->SetGamehost(gameHostBytes(), QStringLiteral("the operator"));
}

void TFMain::BSendClick()
{
    // A line that did not reach everybody stays in the box, so the operator can send it again.
    if (relay_->broadcast(toWire(EBMessage->text())))
        EBMessage->clear();
}

void TFMain::RBRunningClick()
{
    relay_->setGameStatus(checkedStatus());
}

void TFMain::MSettingsChange()
{
    // Every change publishes the whole text, an undo back to an earlier text too. The memo may
    // report one edit twice, the first time with the text unchanged: that is no change, and
    // neither is the text loaded at start.
    std::string text = memoToWire(codePage_, MSettings);
    if (text != relay_->settingsText())
        relay_->publishSettings(std::move(text));
}

void TFMain::CBScanClick()
{
    monitor_->setEnabled(CBScan->isChecked());
}
