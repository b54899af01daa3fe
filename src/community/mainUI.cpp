/*
 * Implements the main window that hosts the lobby. One grid cell is shared by the lobby area and
 * the login gate. A status overlay covers the client area while connecting or reconnecting, and
 * the menu bar is built last. Most session-facing methods forward to the owned TLobbySession, the
 * chat view or the login gate. Callbacks in Bridge and Settings are called only when set, and
 * otherwise those methods do nothing or return an empty value. The accent colour is applied to six
 * shapes, spread across this window and the gate, by setComboColorBox1.
 */
#include "mainUI.h"

#include "BlockList.h"
#include "ChatView.h"
#include "Ladder.h"
#include "LoginGate.h"
#include "MainMenu.h"
#include "PM.h"
#include "clan.h"
#include "common/ErrorLog.h"
#include "common/Version.h"
#include "friends.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "lobby/LobbyProtocol.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarn {
namespace {

QFrame* makeShape(QWidget* parent, const char* name) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    return f;
}

} // namespace

// Session is created in the initializer list, and CurrentUser, LoginInfo, LbRijndael1 and
// WebBaseURL are initialised from its fields. Members initialise in declaration order, so Session
// must be declared before them in the class.
TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent), Session(new TLobbySession(Windows, this)),
      CurrentUser(Session->CurrentUser), LoginInfo(Session->LoginInfo),
      LbRijndael1(Session->LbRijndael1), WebBaseURL(Session->WebBaseURL) {
    setObjectName(QStringLiteral("FormMain"));
    // Windows, already handed to the session, gets its callbacks here, before any view is built.
    Windows.Bridge = this;
    Windows.Session = this;
    setWindowTitle(QStringLiteral("TARN Version: ") + QLatin1String(kClientVersion) +
                   QLatin1Char(' '));
    resize(1024, 700);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("LayoutClient"));
    setCentralWidget(central);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);

    // Lobby area: its views arrive with the community windows; the shapes
    // that carry the accent colour exist from the start.
    auto* lobby = new QWidget(central);
    lobby->setObjectName(QStringLiteral("LayoutLobby"));
    auto* lobbyLayout = new QVBoxLayout(lobby);
    // These frames start hidden. They exist from the start so the accent colour can reach them.
    RectangleRoomList = makeShape(lobby, "RectangleRoomList");
    RectangleProfile = makeShape(lobby, "RectangleProfile");
    RectangleEditYourProfile = makeShape(lobby, "RectangleEditYourProfile");
    for (QFrame* f : {RectangleRoomList, RectangleProfile, RectangleEditYourProfile}) {
        lobbyLayout->addWidget(f);
        f->hide();
    }
    // The chat view receives Windows and is then registered in it as Windows.Chat.
    ChatView = new TChatView(*Session, Windows, lobby);
    MemoChatOutput = ChatView->MemoChatOutput;
    Windows.Chat = ChatView;
    lobbyLayout->addWidget(ChatView, 1);
    grid->addWidget(lobby, 0, 0);

    // The gate shares grid cell 0,0 with the lobby. As the later-created sibling it is drawn above
    // the lobby and, with its filled background, hides the lobby until the gate is hidden.
    LoginGate = new TLoginGate(central);
    // The host is set before the gate is ever shown, so the gate's first showEvent can start
    // automatic login.
    LoginGate->Flow->setSessionHost(this);
    grid->addWidget(LoginGate, 0, 0);

    // The status frame is outside any layout; showStatus, ShowGateAfterLogout and resizeEvent size
    // it to the central widget.
    RectangleStatus = makeShape(central, "RectangleStatus");
    auto* status = new QVBoxLayout(RectangleStatus);
    status->addStretch();
    Text1 = new QLabel(connectingText(), RectangleStatus);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    AniIndicator1 = new QProgressBar(RectangleStatus);
    AniIndicator1->setObjectName(QStringLiteral("AniIndicator1"));
    AniIndicator1->setTextVisible(false);
    AniIndicator1->setFixedWidth(240);
    // A 0..1 range keeps the indicator still until showStatus switches it to 0..0.
    AniIndicator1->setRange(0, 1);
    status->addWidget(Text1, 0, Qt::AlignHCenter);
    status->addWidget(AniIndicator1, 0, Qt::AlignHCenter);
    ButtonLogout = new QPushButton(QStringLiteral("Logout"), RectangleStatus);
    ButtonLogout->setObjectName(QStringLiteral("ButtonLogout"));
    ButtonLogout->hide();
    connect(ButtonLogout, &QPushButton::clicked, this, [this] { MenuItemLogoutClick(); });
    status->addWidget(ButtonLogout, 0, Qt::AlignHCenter);
    status->addStretch();
    RectangleStatus->hide();

    // The menu is built last because it needs ChatView and LoginGate.
    MainMenu = new TMainMenu(*this, *ChatView);
}

TFormMain::~TFormMain() {
    // The session and the login call back into this window; end both first.
    LoginGate->Flow->setSessionHost(nullptr);
    delete Session;
    Session = nullptr;
}

// ---- Lobby session ----

bool TFormMain::LoggedIn() {
    // The settings overrides are copied into the session on every call, before its login check.
    // Relays are assigned only after a successful check.
    if (Settings.nonGamePort)
        Session->NonGamePort = Settings.nonGamePort();
    if (Settings.lobbyIPOverride)
        Session->LobbyIPOverride = Settings.lobbyIPOverride();
    if (!Session->LoggedIn())
        return false;
    AssignMissingRelays();
    return true;
}

void TFormMain::DataToSend(const QString& SData) {
    Session->DataToSend(SData);
}

void TFormMain::MenuItemLogoutClick() {
    // The window logs out only when the answer is Yes.
    if (gui::AskYesNo(QStringLiteral("Are you sure you want to log out?")) == gui::Answer::Yes)
        logout();
}

void TFormMain::logout() {
    Session->logout();
}

bool TFormMain::IsLoggedIn() const {
    return Session->IsLoggedIn;
}

void TFormMain::setMissedKeepAlives(int count) {
    Session->MissedKeepAlives = count;
}

// ---- Chat area ----

void TFormMain::AddToChatScreen(const QString& line) {
    ChatView->AddToChatScreen(line);
}

QString TFormMain::LastChatLine() {
    return ChatView->LastChatLine();
}

void TFormMain::AddChatOutputLine(const QString& line) {
    ChatView->AddChatOutputLine(line);
}

bool TFormMain::ChatOutputHolds(const QString& line) const {
    return ChatView->ChatOutputHolds(line);
}

void TFormMain::ComboBox1Change() {
    ChatView->ComboBox1Change();
}

void TFormMain::ChangeChatText() {
    ChatView->ChangeChatText();
}

// ---- The window side of the session ----

bool TFormMain::IsStatusVisible() {
    // isHidden is false whenever the frame was not hidden explicitly, even before the main window
    // itself is shown.
    return !RectangleStatus->isHidden();
}

// After the gate goes, keyboard focus moves to the chat input.
void TFormMain::HideStatusAndGate() {
    hideStatus();
    LoginGate->hide();
    ChatView->FocusInput();
}

void TFormMain::HideStatus() {
    hideStatus();
}

// The status overlay shows the reconnecting text and offers the Logout button so the user can
// leave instead of waiting.
void TFormMain::ShowLostConnection() {
    showStatus(reconnectingText());
    Text1->show();
    ButtonLogout->show();
}

void TFormMain::SetLoginResponse(const QString& text) {
    LoginGate->LabelHttpResponse->setText(text);
}

void TFormMain::UncheckAutoLogin() {
    LoginGate->CheckBoxAutoLogin->setChecked(false);
}

// The status frame is shown without its text or button, and the gate is raised above it. The
// indicator is stopped, Submit is re-enabled, and the previous server response is cleared so the
// gate starts fresh.
void TFormMain::ShowGateAfterLogout() {
    RectangleStatus->setGeometry(centralWidget()->rect());
    RectangleStatus->show();
    LoginGate->show();
    LoginGate->raise();
    Text1->hide();
    ButtonLogout->hide();
    AniIndicator1->setRange(0, 1);
    LoginGate->ButtonSubmit->setEnabled(true);
    LoginGate->LabelHttpResponse->clear();
}

void TFormMain::ResetLoginRetry() {
    LoginGate->Flow->ResetLoginRetry();
}

// Restores the connecting text for the next showStatus and stops the gate's request overlay.
void TFormMain::ResetStatusAfterLogout() {
    Text1->setText(connectingText());
    LoginGate->setRequestShown(false);
}

void TFormMain::SetCaptureEnabled(bool enabled) {
    if (Bridge.setCaptureEnabled)
        Bridge.setCaptureEnabled(enabled);
}

void TFormMain::CloseCap() {
    if (Bridge.closeCap)
        Bridge.closeCap();
}

void TFormMain::ChangeAdapter() {
    if (Bridge.changeAdapter)
        Bridge.changeAdapter();
}

void TFormMain::RemovePs2Mac(const QString& macHex) {
    if (Bridge.removePs2Mac)
        Bridge.removePs2Mac(macHex);
}

QString TFormMain::GameStatsGameName() {
    // Without the bridge callback, the game name is an empty string.
    return Bridge.gameName ? Bridge.gameName() : QString();
}

void TFormMain::DeactivateUdpGame() {
    if (Bridge.deactivateUdpGame)
        Bridge.deactivateUdpGame();
}

void TFormMain::AssignMissingRelays() {
    if (Bridge.assignMissingRelays)
        Bridge.assignMissingRelays();
}

QStringList TFormMain::AdapterListEntries() {
    return Bridge.adapterListEntries ? Bridge.adapterListEntries() : QStringList();
}

void TFormMain::UiChangeAdapterToSelect(int index) {
    if (Bridge.uiChangeAdapterToSelect)
        Bridge.uiChangeAdapterToSelect(index);
}

void TFormMain::CloseSessionWindows() {
    // Any of these global windows may be null and is then skipped; the options window is closed
    // through Bridge.
    const TGlobalRefs& g = Globals();
    const std::initializer_list<QWidget*> windows = {g.PMForm, g.FormClan, g.FormLadder,
                                                     g.FormBlockList, g.FormFriends};
    for (QWidget* w : windows)
        if (w)
            w->close();
    if (Bridge.closeOptionsWindow)
        Bridge.closeOptionsWindow();
}

void TFormMain::StoreServerTag(const QString& tag) {
    if (Settings.storeServerTag)
        Settings.storeServerTag(tag);
}

void TFormMain::StoreFallbackWebIP(const QString& address) {
    if (Settings.storeFallbackWebIP)
        Settings.storeFallbackWebIP(address);
}

void TFormMain::AppException(const QString& className, const QString& message) {
    ErrorLog().append(className + QLatin1Char(' ') + message);
}

// Two of the six accent shapes belong to the login gate.
std::array<QWidget*, 6> TFormMain::accentShapes() const {
    return {RectangleStatus,   LoginGate->RadiantGear1,
            RectangleRoomList, LoginGate->RectangleLogInStatus,
            RectangleProfile,  RectangleEditYourProfile};
}

// For example, a colour of (255, 128, 0, 255) gives "rgba(255, 128, 0, 255)", and RectangleStatus
// receives "#RectangleStatus { background-color: rgba(255, 128, 0, 255); }". The id selector keeps
// child widgets from inheriting the fill. setStyleSheet replaces any earlier sheet on each shape.
void TFormMain::setComboColorBox1(const QColor& color) {
    ComboColorBox1 = color;
    const QString fill = QStringLiteral("rgba(%1, %2, %3, %4)")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(color.alpha());
    for (QWidget* shape : accentShapes()) {
        shape->setProperty("fillColor", color);
        shape->setStyleSheet(
            QStringLiteral("#%1 { background-color: %2; }").arg(shape->objectName(), fill));
    }
}

void TFormMain::showStatus(const QString& text) {
    Text1->setText(text);
    Text1->show();
    RectangleStatus->setGeometry(centralWidget()->rect());
    RectangleStatus->show();
    RectangleStatus->raise();
    AniIndicator1->setRange(0, 0);
}

void TFormMain::showConnecting() {
    showStatus(connectingText());
}

TLoginFlow* TFormMain::loginFlow() const {
    return LoginGate->Flow;
}

void TFormMain::hideStatus() {
    RectangleStatus->hide();
    // The 0..1 range stops the busy animation.
    AniIndicator1->setRange(0, 1);
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // FormClose: tell the server we leave; nothing else is reset.
    if (Session->IsLoggedIn) {
        try {
            Session->DataToSend(LogoutMessage(CurrentUser));
        } catch (const LobbyError& e) {
            AppException(e.className(), e.message());
        }
    }
    // closing is emitted before the close is accepted.
    emit closing();
    event->accept();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Keeps the status overlay covering the client area after each resize.
    RectangleStatus->setGeometry(centralWidget()->rect());
}

} // namespace tarn
