#include "TFMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "ErrorBox.h"
#include "WindowLook.h"
#include "monitor/DumpFolder.h"
#include "relay/PlayerConnection.h"
#include "relay/PlayerServer.h"
#include "relay/SystemSocket.h"

using namespace quellmark;

TFMain::TFMain(quint16 port, const QString &dumpFolder, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , dumps_(std::make_unique<DumpFolder>(dumpFolder.toStdString()))
{
    // The design's font is the old Windows dialog font; on Linux take the nearest sans.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    setupUi(this);
    // The design's font is 11 pixels high; every control takes the window's font.
    QFont designFont = font();
    designFont.setPixelSize(11);
    setFont(designFont);
    // Captions size themselves to their text, so a wider substitute font does not clip them.
    for (QLabel *label : findChildren<QLabel *>())
        label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
    setWindowIcon(QIcon(QStringLiteral(":/quellmark/quellmark.png")));
    applyWindowLook(this);
    // The design gives the outer size 411 x 507; the form holds the client area inside a
    // frame of 4 pixels and a caption of 19.
    move(406, 30);
    // The loaded texts are no change of the operator's.
    MSettings->document()->setModified(false);

    SSock = new PlayerServer(this);
    SSock->setObjectName(QStringLiteral("SSock"));
    if (!listenOn(port))
        return;

    TMonitor = new QTimer(this);
    TMonitor->setObjectName(QStringLiteral("TMonitor"));
    TMonitor->setInterval(MonitorInterval);
    connectHandlers();
    TMonitor->start();
}

TFMain::~TFMain()
{
    // Ending: no disconnect handling runs and nothing is sent; the connections just close.
    if (TMonitor)
        TMonitor->stop();
    SSock->disconnect(this);
    SSock->close();
    for (const auto &client : Clients.Clients) {
        client.Socket->disconnect(this);
        client.Socket->close();
    }
    Clients.Clients.clear();
}

bool TFMain::listenOn(quint16 port)
{
    const ListenResult listening = openListeningSocket(port);
    if (listening.descriptor < 0) {
        startError_ = listening.error;
        return false;
    }
    SSock->listenOn(listening.descriptor);
    return true;
}

quint16 TFMain::serverPort() const
{
    return SSock->serverPort();
}

void TFMain::connectHandlers()
{
    connect(SSock, &PlayerServer::playerAccepted, this, &TFMain::SSockAccept);
    connect(BSetGamehost, &QPushButton::clicked, this, &TFMain::BSetGamehostClick);
    connect(BSend, &QPushButton::clicked, this, &TFMain::BSendClick);
    // A radio button's clicked comes even when it was already checked; the status goes out only
    // when a button becomes checked, by a click, a key or from code.
    for (QRadioButton *button : {RBRunning, RBLooking, RBWaiting}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            // Only the checked status button is a tab stop, so Tab enters the group there.
            button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
            if (checked)
                RBRunningClick();
        });
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
    connect(MSettings, &QPlainTextEdit::textChanged, this, &TFMain::MSettingsChange);
    connect(CBScan, &QCheckBox::toggled, this, &TFMain::CBScanClick);
    connect(TMonitor, &QTimer::timeout, this, &TFMain::TMonitorTimer);
}

void TFMain::keyPressEvent(QKeyEvent *event)
{
    // No button reacts to Escape, and Escape must not close the window as it would a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFMain::reportError(const QString &message)
{
    // Never open a box inside a handler: the handler finishes first, then the box's own event
    // loop runs. One box at a time; a storm of errors waits its turn instead of nesting boxes.
    constexpr int MaxPendingErrors = 50;
    if (pendingErrors_.size() < MaxPendingErrors)
        pendingErrors_.append(message);
    if (pendingErrors_.size() == 1 && !errorBoxOpen_)
        QMetaObject::invokeMethod(this, &TFMain::showNextError, Qt::QueuedConnection);
}

void TFMain::showNextError()
{
    if (errorBoxOpen_ || pendingErrors_.isEmpty())
        return;
    errorBoxOpen_ = true;
    const QString message = pendingErrors_.takeFirst();
    showErrorBox(this, message);
    errorBoxOpen_ = false;
    if (!pendingErrors_.isEmpty())
        QMetaObject::invokeMethod(this, &TFMain::showNextError, Qt::QueuedConnection);
}
