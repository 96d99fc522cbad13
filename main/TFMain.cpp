#include "TFMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolTip>
#include <QLabel>

#include "CutWarning.h"
#include "ErrorGathering.h"
#include "EventLogLine.h"
#include "EventLog.h"
#include "PlayerPanel.h"
#include "WireText.h"
#include "monitor/ConsoleDumpMonitor.h"
#include "WindowLook.h"

using namespace quellmark;

TFMain::TFMain(quint16 port, const QString &dumpFolder, QWidget *parent)
    : TFMain(optionsWith(port, dumpFolder), parent)
{
}

TFMain::TFMain(const ServerOptions &options, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , codePage_(options.codePage)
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
    // Menus and tooltips are windows of their own, which take the application's fonts.
    QApplication::setFont(designFont, "QMenu");
    QToolTip::setFont(designFont);
    // Captions size themselves to their text, so a wider substitute font does not clip them.
    for (QLabel *label : findChildren<QLabel *>())
        label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
    applyWindowLook(this);
    // The design gives the outer size 411 x 507; the form holds the client area inside a
    // frame of 4 pixels and a caption of 19.
    move(406, 30);

    errors_ = new ErrorGathering(this);
    relay_ = new TeamRelay(this);
    relay_->setObjectName(QStringLiteral("SSock"));
    relay_->setTextsAreUtf8(codePage_.isUtf8());
    relay_->setInputLimit(options.inputLimit);
    eventLog_ = new EventLog(*relay_, codePage_, this);  // before listening, to log it
    setupControls(options);
    if (!relay_->listen(options.port))
        return;
    monitor_ = new ConsoleDumpMonitor(*relay_, options.dumpDirectory, this);
    connectHandlers();
    connectRelay();
    setupPlayerPanelAndCutWarnings();
}

void TFMain::setupPlayerPanelAndCutWarnings()
{
    playerPanel_ = new PlayerPanel(this, *relay_, codePage_, *eventLog_);
    cutWarning_ = new CutWarning(codePage_, this);
    const bool utf8 = codePage_.isUtf8();
    const auto frameText = [utf8](std::string_view bytes) { return cutText(bytes, MaxFrameText, utf8).size(); };
    cutWarning_->watchMemo(MWelcome, frameText);
    cutWarning_->watchMemo(MSettings, frameText);
    cutWarning_->watchLine(ENewGameServer, [utf8](std::string_view bytes) { return cutGameHost(bytes, utf8).size(); });
    cutWarning_->watchLine(EBMessage, [utf8](std::string_view bytes) { return cutText(bytes, MaxShortText, utf8).size(); });
}

ServerOptions TFMain::optionsWith(quint16 port, const QString &dumpFolder)
{
    ServerOptions options = ServerOptions::defaults();
    options.port = port;
    options.dumpDirectory = dumpFolder;
    return options;
}

// The controls start as designed unless the command line says otherwise; the relay starts with
// the bytes the players are to get: a text file's own bytes, not the memo's rendering of them.
void TFMain::setupControls(const ServerOptions &options)
{
    if (options.welcome)
        showInMemo(codePage_, MWelcome, *options.welcome);
    if (options.settings)
        showInMemo(codePage_, MSettings, *options.settings);
    relay_->setWelcomeText(options.welcome ? *options.welcome : memoToWire(codePage_, MWelcome));
    relay_->setSettingsText(options.settings ? *options.settings : memoToWire(codePage_, MSettings));
    if (options.status == ServerOptions::Status::Waiting)
        RBWaiting->setChecked(true);
    else if (options.status == ServerOptions::Status::Running)
        RBRunning->setChecked(true);
    relay_->setGameStatus(checkedStatus());
    if (!options.host.empty()) {
        relay_->setGameHost(options.host);
        showGameHost(relay_->gameHost());
    }
}

TFMain::~TFMain()
{
    // Ending: the monitor stops and the relay closes every connection without any disconnect
    // handling, before the controls go.
    delete monitor_;
    delete relay_;
}

void TFMain::connectHandlers()
{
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
    connect(MWelcome, &QPlainTextEdit::textChanged, this, [this] { relay_->setWelcomeText(memoToWire(codePage_, MWelcome)); });
    // What the box holds is what players who join later are greeted with.
    connect(ENewGameServer, &QLineEdit::textChanged, this, [this] { relay_->setGameHost(gameHostBytes()); });
    connect(CBScan, &QCheckBox::toggled, this, &TFMain::CBScanClick);
}

void TFMain::connectRelay()
{
    connect(relay_, &TeamRelay::playersChanged, this, &TFMain::RefreshPlayerList);
    connect(relay_, &TeamRelay::gameStatusChanged, this, &TFMain::showGameStatus);
    connect(relay_, &TeamRelay::gameHostAnnounced, this, &TFMain::showGameHost);
    connect(relay_, &TeamRelay::errorOccurred, this, &TFMain::reportError);
}

TeamRelay::GameStatus TFMain::checkedStatus() const
{
    if (RBWaiting->isChecked())
        return TeamRelay::Waiting;
    if (RBRunning->isChecked())
        return TeamRelay::Running;
    return TeamRelay::Looking;
}

void TFMain::showGameStatus(TeamRelay::GameStatus status)
{
    // Checking the button runs the status handler, which finds the relay already there.
    QRadioButton *button = status == TeamRelay::Running ? RBRunning : status == TeamRelay::Waiting ? RBWaiting : RBLooking;
    button->setChecked(true);
}

void TFMain::showGameHost(const std::string &host)
{
    // The operator's own text stays in the box as typed, characters the code page lacks
    // included: the box is marked for them, and the log says what went out.
    const std::string typed = gameHostBytes();
    if (cutGameHost(typed, codePage_.isUtf8()) == host)
        return;
    // Another host (from a console dump) is shown; as long as the operator leaves it so, the
    // relay keeps the host's own bytes.
    hostBytes_ = host;
    hostShown_ = fromWire(host);
    if (ENewGameServer->text() != hostShown_)
        ENewGameServer->setText(hostShown_);
}

std::string TFMain::gameHostBytes() const
{
    const QString text = ENewGameServer->text();
    return text == hostShown_ ? hostBytes_ : toWire(text);
}

void TFMain::RefreshPlayerList()
{
    const auto &clients = relay_->clients().Clients;
    std::vector<std::string> lines;
    lines.reserve(clients.size());
    for (const auto &client : clients)
        lines.push_back(playerLine(client.Name, client.Address, relay_->textsAreUtf8()));

    // Rewrite only the rows between the unchanged head and tail: one player joining, naming
    // itself or leaving touches one row, not the whole list of a large team.
    std::size_t head = 0;
    while (head < lines.size() && head < shownLines_.size() && lines[head] == shownLines_[head])
        ++head;
    std::size_t tail = 0;
    while (tail < lines.size() - head && tail < shownLines_.size() - head
           && lines[lines.size() - 1 - tail] == shownLines_[shownLines_.size() - 1 - tail])
        ++tail;
    const int oldMiddle = int(shownLines_.size() - head - tail);
    const int newMiddle = int(lines.size() - head - tail);
    for (int i = 0; i < oldMiddle - newMiddle; ++i)
        delete LBClients->takeItem(int(head));
    for (int i = 0; i < newMiddle; ++i) {
        const QString shown = fromWire(lines[head + std::size_t(i)]);
        if (i < oldMiddle)
            LBClients->item(int(head) + i)->setText(shown);
        else
            LBClients->insertItem(int(head) + i, shown);
    }
    shownLines_ = std::move(lines);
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

void TFMain::reportError(const QString &message, const RelayEvent &about)
{
    // The box names the player; the event log has already taken the error.
    errors_->report(message, eventPlayer(about, codePage_));
}
