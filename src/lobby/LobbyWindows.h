/*
 * Each override forwards its call unchanged to one of six concern objects and returns that
 * object's result. It picks the object through an accessor that reads the public pointer on every
 * call, so registering or clearing a window takes effect on the next call and nothing is cached.
 * Each accessor returns a reference, never null: either the registered window or a default
 * instance that is a member of this object and lives exactly as long. Adding an operation means
 * adding the override here and the method on the concern interface; leaving out the override
 * leaves ILobbyOperations' own behaviour in place.
 */
#pragma once
// TLobbyWindows: the session's ILobbyOperations, routed by concern. The main
// window owns it and registers the window that implements each concern
// (Chat = the chat view, Users = the user list, ...). A concern without a
// window goes to the interface's defaults, which report each missing
// operation (see ReportMissingLobbyOperation). Main thread only.

#include "lobby/LobbyOperations.h"

namespace tarn {

class TLobbyWindows final : public ILobbyOperations {
public:
    // Null means this concern is not wired. The window is only pointed to and never deleted here,
    // so it must stay alive while registered or be set back to null first. The other five concern
    // pointers follow the same rule.
    IChatOperations* Chat = nullptr;
    IUserListOperations* Users = nullptr;
    IPrivateMessageOperations* PrivateMessages = nullptr;
    IRoomListOperations* Rooms = nullptr;
    IBridgeCommands* Bridge = nullptr;
    ISessionOperations* Session = nullptr;

    // ---- Chat ----
    void AddToChatScreen(const QString& line) override { chat().AddToChatScreen(line); }
    // When Chat is null, this returns whatever IChatOperations' default LastChatLine gives, not
    // necessarily the last line shown.
    QString LastChatLine() override { return chat().LastChatLine(); }
    void AddToStringList(int room, const QString& line) override {
        chat().AddToStringList(room, line);
    }
    void AddMention(const QString& line, int room) override { chat().AddMention(line, room); }
    void ResetChatArea() override { chat().ResetChatArea(); }
    void ClearRoomHistories() override { chat().ClearRoomHistories(); }
    void RebuildRoomViews() override { chat().RebuildRoomViews(); }

    // ---- User list and notifications ----
    bool IsBlocked(const QString& name) override { return users().IsBlocked(name); }
    bool HasListItem(const QString& name) override { return users().HasListItem(name); }
    void AssignToList(const QString& name) override { users().AssignToList(name); }
    void RemoveListItem(const QString& name) override { users().RemoveListItem(name); }
    void ChatCount() override { users().ChatCount(); }
    void UIGameUpdate(const QString& name, const QString& roomName) override {
        users().UIGameUpdate(name, roomName);
    }
    void RemoteNotification(const QString& title, const QString& text) override {
        users().RemoteNotification(title, text);
    }
    void AddNotify(int kind, const QString& name) override { users().AddNotify(kind, name); }
    void AddClanInv(const QString& clan, const QString& user) override {
        users().AddClanInv(clan, user);
    }
    void AddFriendInv(const QString& user) override { users().AddFriendInv(user); }
    void MarkUsersOffline() override { users().MarkUsersOffline(); }

    // ---- Private messages ----
    void AddPM(const QString& sender, const QString& text) override {
        privateMessages().AddPM(sender, text);
    }

    // ---- Game rooms ----
    void AddToRoomList(const QByteArray& raw) override { rooms().AddToRoomList(raw); }
    void NewObjectServerData(const QByteArray& raw) override { rooms().NewObjectServerData(raw); }

    // ---- Bridge commands ----
    void SetCaptureEnabled(bool enabled) override { bridge().SetCaptureEnabled(enabled); }
    void CloseCap() override { bridge().CloseCap(); }
    void ChangeAdapter() override { bridge().ChangeAdapter(); }
    void RemovePs2Mac(const QString& macHex) override { bridge().RemovePs2Mac(macHex); }
    // Unwired, the list comes from IBridgeCommands' default, so callers must handle whatever that
    // default returns.
    QStringList AdapterListEntries() override { return bridge().AdapterListEntries(); }
    void UiChangeAdapterToSelect(int index) override { bridge().UiChangeAdapterToSelect(index); }
    QString GameStatsGameName() override { return bridge().GameStatsGameName(); }
    void DeactivateUdpGame() override { bridge().DeactivateUdpGame(); }
    void AssignMissingRelays() override { bridge().AssignMissingRelays(); }

    // ---- The session's window side ----
    void AppException(const QString& className, const QString& message) override {
        session().AppException(className, message);
    }
    bool IsStatusVisible() override { return session().IsStatusVisible(); }
    void HideStatusAndGate() override { session().HideStatusAndGate(); }
    void HideStatus() override { session().HideStatus(); }
    void ShowLostConnection() override { session().ShowLostConnection(); }
    void SetLoginResponse(const QString& text) override { session().SetLoginResponse(text); }
    void UncheckAutoLogin() override { session().UncheckAutoLogin(); }
    void ShowGateAfterLogout() override { session().ShowGateAfterLogout(); }
    void ResetLoginRetry() override { session().ResetLoginRetry(); }
    void CloseSessionWindows() override { session().CloseSessionWindows(); }
    void ResetStatusAfterLogout() override { session().ResetStatusAfterLogout(); }
    void StoreServerTag(const QString& tag) override { session().StoreServerTag(tag); }
    void StoreFallbackWebIP(const QString& address) override {
        session().StoreFallbackWebIP(address);
    }
    void ShowAutoUpdate(const QString& labelText) override { session().ShowAutoUpdate(labelText); }

private:
    // Chosen again on every call: Chat if set, otherwise unwiredChat_. The other five accessors
    // use the same choice for their own pointers.
    IChatOperations& chat() { return Chat ? *Chat : unwiredChat_; }
    IUserListOperations& users() { return Users ? *Users : unwiredUsers_; }
    IPrivateMessageOperations& privateMessages() {
        return PrivateMessages ? *PrivateMessages : unwiredPrivateMessages_;
    }
    IRoomListOperations& rooms() { return Rooms ? *Rooms : unwiredRooms_; }
    IBridgeCommands& bridge() { return Bridge ? *Bridge : unwiredBridge_; }
    ISessionOperations& session() { return Session ? *Session : unwiredSession_; }

    // The defaults of each concern, for concerns without a window.
    IChatOperations unwiredChat_;
    IUserListOperations unwiredUsers_;
    IPrivateMessageOperations unwiredPrivateMessages_;
    IRoomListOperations unwiredRooms_;
    IBridgeCommands unwiredBridge_;
    ISessionOperations unwiredSession_;
};

} // namespace tarn
