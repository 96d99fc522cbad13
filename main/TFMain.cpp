// SPDX-License-Identifier: GPL-3.0-or-later
#include "TFMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>
#include <QToolTip>

#include "BidiIsolation.h"
#include "CutWarning.h"
#include "ErrorGathering.h"
#include "EventLogLine.h"
#include "OperatorActions.h"
#include "PlayerPanel.h"
#include "ScreenPlacement.h"
#include "Server.h"
#include "WindowLook.h"
#include "WireText.h"

using namespace quellmark;

TFMain::TFMain(Server &server, QWidget *parent)
    : QDialog(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                  | Qt::WindowCloseButtonHint)
    , server_(server)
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
    actions_ = new OperatorActions(
        server_, {ENewGameServer, EBMessage, MWelcome, MSettings, RBRunning, RBWaiting, RBLooking, CBScan}, this);
    showTexts();
    connectHandlers();
    connectServer();
    setupPlayerPanelAndCutWarnings();
}

EventLog &TFMain::eventLog()
{
    return server_.eventLog();
}

const PlayersCodePage &TFMain::codePage() const
{
    return server_.codePage();
}

quint16 TFMain::serverPort() const
{
    return server_.serverPort();
}

void TFMain::setupPlayerPanelAndCutWarnings()
{
    playerPanel_ = new PlayerPanel(this, server_);
    cutWarning_ = new CutWarning(codePage(), this);
    const bool utf8 = codePage().isUtf8();
    const auto frameText = [utf8](std::string_view bytes) { return cutText(bytes, MaxFrameText, utf8).size(); };
    cutWarning_->watchMemo(MWelcome, frameText);
    cutWarning_->watchMemo(MSettings, frameText);
    cutWarning_->watchLine(ENewGameServer, [utf8](std::string_view bytes) { return cutGameHost(bytes, utf8).size(); });
    cutWarning_->watchLine(EBMessage,
                           [utf8](std::string_view bytes) { return cutText(bytes, MaxShortText, utf8).size(); });
}

// The controls start with what the server holds: the designed texts unless the command line
// gave others. Shown before the handlers are connected, so that showing them sends nothing.
void TFMain::showTexts()
{
    showServerTexts();
    showGameStatus(server_.gameStatus());
    if (!server_.gameHost().empty())
        showGameHost(server_.gameHost());
}

// The memos follow texts set elsewhere (the control socket, a reload) and publish nothing back.
// A memo already holding the text is left alone, so that the operator's own typing, which set
// it, keeps its cursor.
void TFMain::showServerTexts()
{
    actions_->setFollowing(true);
    if (server_.welcomeText() != memoToWire(codePage(), MWelcome))
        showInMemo(codePage(), MWelcome, server_.welcomeText());
    if (server_.settingsText() != memoToWire(codePage(), MSettings))
        showInMemo(codePage(), MSettings, server_.settingsText());
    actions_->setFollowing(false);
}

TFMain::~TFMain()
{
    // The controls go before the server: nothing the server does while it ends reaches them.
    disconnect(&server_, nullptr, this, nullptr);
}

void TFMain::connectHandlers()
{
    connect(BSetGamehost, &QPushButton::clicked, actions_, &OperatorActions::BSetGamehostClick);
    connect(BSend, &QPushButton::clicked, actions_, &OperatorActions::BSendClick);
    // A radio button's clicked comes even when it was already checked; the status goes out only
    // when a button becomes checked, by a click, a key or from code.
    for (QRadioButton *button : {RBRunning, RBLooking, RBWaiting}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            // Only the checked status button is a tab stop, so Tab enters the group there.
            button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
            if (checked)
                actions_->RBRunningClick();
        });
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
    connect(MSettings, &QPlainTextEdit::textChanged, actions_, &OperatorActions::MSettingsChange);
    connect(MWelcome, &QPlainTextEdit::textChanged, actions_, &OperatorActions::MWelcomeChange);
    connect(ENewGameServer, &QLineEdit::textChanged, actions_, &OperatorActions::ENewGameServerChange);
    connect(CBScan, &QCheckBox::toggled, actions_, &OperatorActions::CBScanClick);
}

void TFMain::connectServer()
{
    connect(&server_, &Server::playersChanged, this, &TFMain::RefreshPlayerList);
    connect(&server_, &Server::statusChanged, this, &TFMain::showGameStatus);
    connect(&server_, &Server::hostAnnounced, this, &TFMain::showGameHost);
    connect(&server_, &Server::textsChanged, this, &TFMain::showServerTexts);
    connect(&server_, &Server::errorOccurred, this, &TFMain::reportError);
}

void TFMain::showGameStatus(GameStatus status)
{
    // Checking the button runs the status handler, which finds the server already there.
    QRadioButton *button = status == GameStatus::Running ? RBRunning
        : status == GameStatus::Waiting                  ? RBWaiting
                                                         : RBLooking;
    button->setChecked(true);
}

void TFMain::showGameHost(const std::string &host)
{
    // The operator's own text stays in the box as typed, characters the code page lacks
    // included: the box is marked for them, and the log says what went out.
    if (cutGameHost(actions_->gameHostBytes(), codePage().isUtf8()) == host)
        return;
    // Another host (from a console dump) is shown; as long as the operator leaves it so, the
    // server keeps the host's own bytes.
    const QString shown = codePage().decode(host);
    actions_->rememberAnnouncedHost(host, shown);
    if (ENewGameServer->text() != shown)
        ENewGameServer->setText(shown);
}

void TFMain::RefreshPlayerList()
{
    // Each line as the players' list shows it, with the name set apart so that a right-to-left
    // override in it cannot turn the address; and who is muted.
    const std::vector<PlayerView> players = server_.players();
    std::vector<QString> lines;
    lines.reserve(players.size());
    for (const PlayerView &player : players) {
        QString line = isolatedText(codePage().decode(shownName(player.name(), codePage().isUtf8())));
        line += QStringLiteral(" (") + QString::fromStdString(player.address()) + QLatin1Char(')');
        if (player.muted())
            line += QStringLiteral(" \u2013 muted");
        lines.push_back(std::move(line));
    }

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
        const QString &shown = lines[head + std::size_t(i)];
        if (i < oldMiddle)
            LBClients->item(int(head) + i)->setText(shown);
        else
            LBClients->insertItem(int(head) + i, shown);
    }
    shownLines_ = std::move(lines);
}

void TFMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Where it was designed when that is on the screen; otherwise (a small screen, a large
    // scale factor) moved in just enough, Set Gamehost and Send included. Once more when the
    // window is up, since only then does the platform know its frame for sure.
    keepOnScreen(this);
    QMetaObject::invokeMethod(
        this, [this] { keepOnScreen(this); }, Qt::QueuedConnection);
}

void TFMain::closeEvent(QCloseEvent *event)
{
    // As SIGTERM's line says: nothing is asked and nothing is sent to the players.
    server_.log(LogLevel::Info, QStringLiteral("window closed: closing every connection and ending"));
    QDialog::closeEvent(event);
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
    errors_->report(message, eventPlayer(about, codePage()));
}
