#pragma once
// TFormMain: the main window. Until a login succeeds the login gate covers
// its whole client area; afterwards it is the lobby. It composes its parts
// (login gate, status overlay, lobby views) and keeps the operations other
// windows call on it. Closing it ends the program.

#include "lobby/LobbySession.h"
#include "lobby/LobbyWindows.h"
#include "lobby/LoginFlow.h"

#include <QColor>
#include <QFont>
#include <QMainWindow>

#include <array>
#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tarn {

class TChatView;
class TLoginGate;
class TMainMenu;

// The window side of the session: the main window is the session's own
// window side (overlay, gate, logout, settings) and forwards the bridge
// commands to the LAN bridge. The other concerns (the chat, user list,
// private messages, game rooms) belong to the views and windows that
// implement them; each registers in Windows.
class TFormMain : public QMainWindow,
                  public IBridgeCommands,
                  public ISessionOperations,
                  public ILoginSessionHost {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The application-wide error handler: one line "class message" in the
    // error log for an exception that escaped an event handler.
    void AppException(const QString& className, const QString& message) override;

    // ---- Lobby session (the logic lives in TLobbySession) ----
    TLobbySession* session() const override { return Session; }
    // After an accepted login reply has been stored in LoginInfo: chooses
    // the server addresses, opens the lobby socket, starts the keep-alive.
    // False when the lobby socket could not be bound (the error is logged).
    bool LoggedIn() override;
    // Sends one lobby message; a send error is thrown as LobbyError.
    void DataToSend(const QString& SData);
    // "Logout" menu item and ButtonLogout: asks first.
    void MenuItemLogoutClick() override;
    void logout();
    bool IsLoggedIn() const;
    void setMissedKeepAlives(int count);

    TLoginGate* loginGate() const { return LoginGate; }
    // The login the gate runs.
    TLoginFlow* loginFlow() const;

    // The hidden colour box whose colour fills the six accent shapes.
    void setComboColorBox1(const QColor& color);
    QColor comboColorBox1() const { return ComboColorBox1; }
    // The six shapes that carry the accent colour, in a fixed order.
    std::array<QWidget*, 6> accentShapes() const;

    // The status overlay over the whole window, with its busy indicator.
    void showStatus(const QString& text);
    void hideStatus();
    // The overlay with the connecting text, at the end of a login.
    void showConnecting() override;

    // The session's window side, routed by concern; set up before Session.
    TLobbyWindows Windows;
    TLobbySession* Session = nullptr;
    // Session state the login code fills, kept by the session.
    QString& CurrentUser;
    TLogin& LoginInfo;
    LobbyCipher& LbRijndael1;
    QString& WebBaseURL;

    TLoginGate* LoginGate = nullptr;
    QFrame* RectangleStatus = nullptr;
    QLabel* Text1 = nullptr;
    QProgressBar* AniIndicator1 = nullptr;
    QPushButton* ButtonLogout = nullptr;
    QFrame* RectangleRoomList = nullptr;
    QFrame* RectangleProfile = nullptr;
    QFrame* RectangleEditYourProfile = nullptr;
    // The chat: room selector, chat area (MemoChatOutput), input line and
    // the chat commands.
    TChatView* ChatView = nullptr;
    // The chat area, the lobby's lines and the LAN bridge's advice.
    QPlainTextEdit* MemoChatOutput = nullptr;
    // The menu bar and the window keys.
    TMainMenu* MainMenu = nullptr;

    // Chat area lines (the chat view's). AddToChatScreen replaces the
    // closing empty line by the line and adds a new empty one;
    // AddChatOutputLine appends a line as it stands; ChatOutputHolds tells
    // whether a line is shown already.
    void AddToChatScreen(const QString& line);
    QString LastChatLine();
    void AddChatOutputLine(const QString& line);
    bool ChatOutputHolds(const QString& line) const;
    // The room switch and the chat font (the chat view's).
    void ComboBox1Change();
    void ChangeChatText();

    static QString connectingText() { return QStringLiteral("Connecting to TARN. Please wait."); }
    static QString reconnectingText() {
        return QStringLiteral("Lost connection to server. Reconnecting.");
    }

    // ---- The window side of the session ----
    // Overlay, gate, logout and settings (ISessionOperations)
    bool IsStatusVisible() override;
    void HideStatusAndGate() override;
    void HideStatus() override;
    void ShowLostConnection() override;
    void SetLoginResponse(const QString& text) override;
    void UncheckAutoLogin() override;
    void ShowGateAfterLogout() override;
    void ResetLoginRetry() override;
    void CloseSessionWindows() override;
    void ResetStatusAfterLogout() override;
    void StoreServerTag(const QString& tag) override;
    void StoreFallbackWebIP(const QString& address) override;

    // How the window reaches the settings store (wired by start-up): the
    // lobby socket's local port and override address read at login, and the
    // two values lobby commands store and save.
    struct SettingsAccess {
        std::function<quint16()> nonGamePort;
        std::function<QString()> lobbyIPOverride;
        std::function<void(const QString&)> storeServerTag;
        std::function<void(const QString&)> storeFallbackWebIP;
    };
    SettingsAccess Settings;

    // How the window reaches the LAN bridge and the options dialog (wired by
    // start-up once they exist; unset = nothing to do).
    struct BridgeAccess {
        std::function<void(bool)> setCaptureEnabled;
        std::function<void()> closeCap;
        std::function<void()> changeAdapter; // selects the saved AdapterName again
        std::function<void(const QString&)> removePs2Mac;
        std::function<QString()> gameName;
        std::function<void()> deactivateUdpGame;
        std::function<void()> assignMissingRelays;
        std::function<void()> closeOptionsWindow;
        // The options dialog's adapter selector: its entries, and choosing
        // and applying one by its position.
        std::function<QStringList()> adapterListEntries;
        std::function<void(int)> uiChangeAdapterToSelect;
    };
    BridgeAccess Bridge;

    // LAN bridge commands (IBridgeCommands)
    void SetCaptureEnabled(bool enabled) override;
    void CloseCap() override;
    void ChangeAdapter() override;
    void RemovePs2Mac(const QString& macHex) override;
    QString GameStatsGameName() override;
    void DeactivateUdpGame() override;
    void AssignMissingRelays() override;
    QStringList AdapterListEntries() override;
    void UiChangeAdapterToSelect(int index) override;

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor ComboColorBox1;
};

} // namespace tarn
