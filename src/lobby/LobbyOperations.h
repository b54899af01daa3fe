#pragma once
// What the lobby session and its dispatcher need from the windows, one
// interface per concern: chat, user list and notifications, private
// messages, game rooms, bridge commands, and the session's own window side
// (status overlay, login gate, logout, settings, updater, errors).
//
// A window implements the interface of its concern and registers itself in
// the main window's TLobbyWindows, which routes every call to the window of
// its concern. An operation that no window implements runs the interface's
// default: it does nothing (or answers the neutral value) and reports itself
// through ReportMissingLobbyOperation, so a missing window never fails
// silently. Main thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarn {

// Called by every default operation with "Interface::Operation". The name
// joins MissingLobbyOperations(); debug builds also add
// "Lobby operation without a window: <name>" to ErrorLog, once per name.
void ReportMissingLobbyOperation(const char* operation);
// The operations reported so far, each once, in the order first reported.
QStringList& MissingLobbyOperations();

// ---- Chat (chat window) ----
class IChatOperations {
public:
    virtual ~IChatOperations() = default;
    // Appends one line to the chat text (no room history).
    virtual void AddToChatScreen(const QString& line);
    // The last chat line with text when the chat shows more than one line,
    // empty otherwise (the chat area always ends with an empty line).
    virtual QString LastChatLine();
    // Appends a line to the history of room 1, 2, 3 or 5.
    virtual void AddToStringList(int room, const QString& line);
    virtual void AddMention(const QString& line, int room);
    // PM input line emptied, "General Chat" selected, chat area cleared.
    virtual void ResetChatArea();
    virtual void ClearRoomHistories();
    // The room switch: chat area and user list rebuilt for MyChatRoom.
    virtual void RebuildRoomViews();
};

// ---- User list and notifications ----
class IUserListOperations {
public:
    virtual ~IUserListOperations() = default;
    virtual bool IsBlocked(const QString& name);
    virtual bool HasListItem(const QString& name);
    virtual void AssignToList(const QString& name);
    virtual void RemoveListItem(const QString& name);
    virtual void ChatCount();
    virtual void UIGameUpdate(const QString& name, const QString& roomName);
    virtual void RemoteNotification(const QString& title, const QString& text);
    virtual void AddNotify(int kind, const QString& name);
    virtual void AddClanInv(const QString& clan, const QString& user);
    virtual void AddFriendInv(const QString& user);
    // Every user offline, room 4 (the entries stay).
    virtual void MarkUsersOffline();
};

// ---- Private messages ----
class IPrivateMessageOperations {
public:
    virtual ~IPrivateMessageOperations() = default;
    virtual void AddPM(const QString& sender, const QString& text);
};

// ---- Game rooms and the object server's answers ----
class IRoomListOperations {
public:
    virtual ~IRoomListOperations() = default;
    virtual void AddToRoomList(const QByteArray& raw);
    // Raw datagram from the object server (source port 40000).
    virtual void NewObjectServerData(const QByteArray& raw);
};

// ---- LAN bridge and options dialog ----
class IBridgeCommands {
public:
    virtual ~IBridgeCommands() = default;
    virtual void SetCaptureEnabled(bool enabled);
    virtual void CloseCap();
    // Selects the saved capture adapter again (ChangeAdapter with AdapterName).
    virtual void ChangeAdapter();
    virtual void RemovePs2Mac(const QString& macHex);
    // The entries of the options dialog's adapter list, in order.
    virtual QStringList AdapterListEntries();
    virtual void UiChangeAdapterToSelect(int index);
    // The game room the console is in, empty when none.
    virtual QString GameStatsGameName();
    // Deactivates the LAN bridge's relay socket.
    virtual void DeactivateUdpGame();
    // The relay addresses changed: consoles without a relay get one.
    virtual void AssignMissingRelays();
};

// ---- The session's window side ----
class ISessionOperations {
public:
    virtual ~ISessionOperations() = default;

    // The application-wide error handler. The default writes the one
    // "class message" line to ErrorLog itself: an error never goes unseen.
    virtual void AppException(const QString& className, const QString& message);

    // Status overlay and login gate.
    virtual bool IsStatusVisible();
    // Hides the overlay, stops its busy indicator and hides the login gate.
    virtual void HideStatusAndGate();
    // Hides the overlay and stops its busy indicator.
    virtual void HideStatus();
    // The overlay with its busy indicator, the lost-connection text and the
    // Logout button.
    virtual void ShowLostConnection();
    // Text of the login gate's LabelHttpResponse.
    virtual void SetLoginResponse(const QString& text);

    // Logout, in the order the session calls them (between them the other
    // concerns' MarkUsersOffline, ResetChatArea, ClearRoomHistories and
    // RebuildRoomViews).
    virtual void UncheckAutoLogin();
    // Overlay and login gate shown; Text1 and ButtonLogout hidden; busy
    // indicator stopped; ButtonSubmit enabled; LabelHttpResponse emptied.
    virtual void ShowGateAfterLogout();
    // Clears UseSavedHash and the login's fallback-retry count.
    virtual void ResetLoginRetry();
    // TPMForm.LogOut; closes the PM, clan, ladder, block list, friends and
    // options windows.
    virtual void CloseSessionWindows();
    // Text1 back to the connecting text; RectangleLogInStatus hidden and
    // AniIndicatorLogin stopped.
    virtual void ResetStatusAfterLogout();

    // Settings (each stores the value and saves the settings file).
    virtual void StoreServerTag(const QString& tag);
    virtual void StoreFallbackWebIP(const QString& address);

    // The auto-update window with this label text.
    virtual void ShowAutoUpdate(const QString& labelText);
};

// Everything the session and the dispatcher call.
class ILobbyOperations : public IChatOperations,
                         public IUserListOperations,
                         public IPrivateMessageOperations,
                         public IRoomListOperations,
                         public IBridgeCommands,
                         public ISessionOperations {};

} // namespace tarn
