/*
 * Supplies the default body of every ILobbyOperations call for use when no window overrides it.
 * Each default passes its own "Interface::Operation" name to ReportMissingLobbyOperation and then
 * returns the neutral answer: false, an empty string or an empty list. ReportMissingLobbyOperation
 * records each name once in a process-wide list and, in debug builds, writes one ErrorLog line for
 * it. AppException is the one exception: its default always logs the error itself instead of
 * reporting a missing operation.
 */
#include "LobbyOperations.h"

#include "common/ErrorLog.h"

namespace tarn {

// A function-local static that lives for the whole process; nothing here ever clears it, so a name
// reported once stays reported.
QStringList& MissingLobbyOperations() {
    static QStringList reported;
    return reported;
}

void ReportMissingLobbyOperation(const char* operation) {
    const QString name = QLatin1String(operation);
    // A linear search of the list; repeated calls of the same default cost this lookup and nothing
    // more.
    if (MissingLobbyOperations().contains(name))
        return;
    // The name is recorded in every build; only the ErrorLog line below depends on NDEBUG.
    MissingLobbyOperations().append(name);
#ifndef NDEBUG
    ErrorLog().append(QStringLiteral("Lobby operation without a window: ") + name);
#endif
}

// ---- Chat ----

void IChatOperations::AddToChatScreen(const QString&) {
    ReportMissingLobbyOperation("IChatOperations::AddToChatScreen");
}
// An empty answer reads the same as a chat that holds only its closing empty line.
QString IChatOperations::LastChatLine() {
    ReportMissingLobbyOperation("IChatOperations::LastChatLine");
    return {};
}
void IChatOperations::AddToStringList(int, const QString&) {
    ReportMissingLobbyOperation("IChatOperations::AddToStringList");
}
void IChatOperations::AddMention(const QString&, int) {
    ReportMissingLobbyOperation("IChatOperations::AddMention");
}
void IChatOperations::ResetChatArea() {
    ReportMissingLobbyOperation("IChatOperations::ResetChatArea");
}
void IChatOperations::ClearRoomHistories() {
    ReportMissingLobbyOperation("IChatOperations::ClearRoomHistories");
}
void IChatOperations::RebuildRoomViews() {
    ReportMissingLobbyOperation("IChatOperations::RebuildRoomViews");
}

// ---- User list and notifications ----

bool IUserListOperations::IsBlocked(const QString&) {
    // With no user-list window, no name is treated as blocked.
    ReportMissingLobbyOperation("IUserListOperations::IsBlocked");
    return false;
}
bool IUserListOperations::HasListItem(const QString&) {
    // False tells callers the name has no entry, so they may go on to add one through
    // AssignToList.
    ReportMissingLobbyOperation("IUserListOperations::HasListItem");
    return false;
}
void IUserListOperations::AssignToList(const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::AssignToList");
}
void IUserListOperations::RemoveListItem(const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::RemoveListItem");
}
// ChatCount takes no arguments and returns nothing, so the default only reports itself.
void IUserListOperations::ChatCount() {
    ReportMissingLobbyOperation("IUserListOperations::ChatCount");
}
void IUserListOperations::UIGameUpdate(const QString&, const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::UIGameUpdate");
}
void IUserListOperations::RemoteNotification(const QString&, const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::RemoteNotification");
}
void IUserListOperations::AddNotify(int, const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::AddNotify");
}
void IUserListOperations::AddClanInv(const QString&, const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::AddClanInv");
}
void IUserListOperations::AddFriendInv(const QString&) {
    ReportMissingLobbyOperation("IUserListOperations::AddFriendInv");
}
// Without an implementation, logout leaves the user list as it was and only records the missing
// call.
void IUserListOperations::MarkUsersOffline() {
    ReportMissingLobbyOperation("IUserListOperations::MarkUsersOffline");
}

// ---- Private messages ----

void IPrivateMessageOperations::AddPM(const QString&, const QString&) {
    // Without a private-message window, an incoming message is dropped after the report.
    ReportMissingLobbyOperation("IPrivateMessageOperations::AddPM");
}

// ---- Game rooms ----

void IRoomListOperations::AddToRoomList(const QByteArray&) {
    // The raw room datagram is ignored when no room-list window handles it.
    ReportMissingLobbyOperation("IRoomListOperations::AddToRoomList");
}
void IRoomListOperations::NewObjectServerData(const QByteArray&) {
    // Object-server answers are dropped as well when no window takes them.
    ReportMissingLobbyOperation("IRoomListOperations::NewObjectServerData");
}

// ---- Bridge commands ----

void IBridgeCommands::SetCaptureEnabled(bool) {
    ReportMissingLobbyOperation("IBridgeCommands::SetCaptureEnabled");
}
void IBridgeCommands::CloseCap() {
    ReportMissingLobbyOperation("IBridgeCommands::CloseCap");
}
void IBridgeCommands::ChangeAdapter() {
    ReportMissingLobbyOperation("IBridgeCommands::ChangeAdapter");
}
void IBridgeCommands::RemovePs2Mac(const QString&) {
    ReportMissingLobbyOperation("IBridgeCommands::RemovePs2Mac");
}
// An empty list gives callers no adapter entry to search or select.
QStringList IBridgeCommands::AdapterListEntries() {
    ReportMissingLobbyOperation("IBridgeCommands::AdapterListEntries");
    return {};
}
void IBridgeCommands::UiChangeAdapterToSelect(int) {
    ReportMissingLobbyOperation("IBridgeCommands::UiChangeAdapterToSelect");
}
QString IBridgeCommands::GameStatsGameName() {
    // An empty name means "in no game room", the same answer a window gives when the console is in
    // none.
    ReportMissingLobbyOperation("IBridgeCommands::GameStatsGameName");
    return {};
}
void IBridgeCommands::DeactivateUdpGame() {
    ReportMissingLobbyOperation("IBridgeCommands::DeactivateUdpGame");
}
void IBridgeCommands::AssignMissingRelays() {
    ReportMissingLobbyOperation("IBridgeCommands::AssignMissingRelays");
}

// ---- The session's window side ----

void ISessionOperations::AppException(const QString& className, const QString& message) {
    // No report is made here: both debug and release builds write the joined "class message" line,
    // with one space between the two parts.
    ErrorLog().append(className + QLatin1Char(' ') + message);
}
bool ISessionOperations::IsStatusVisible() {
    // False tells the session that the status overlay is not showing.
    ReportMissingLobbyOperation("ISessionOperations::IsStatusVisible");
    return false;
}
void ISessionOperations::HideStatusAndGate() {
    ReportMissingLobbyOperation("ISessionOperations::HideStatusAndGate");
}
void ISessionOperations::HideStatus() {
    ReportMissingLobbyOperation("ISessionOperations::HideStatus");
}
void ISessionOperations::ShowLostConnection() {
    ReportMissingLobbyOperation("ISessionOperations::ShowLostConnection");
}
void ISessionOperations::SetLoginResponse(const QString&) {
    // Without a login gate, the response text is dropped after the report.
    ReportMissingLobbyOperation("ISessionOperations::SetLoginResponse");
}
void ISessionOperations::UncheckAutoLogin() {
    ReportMissingLobbyOperation("ISessionOperations::UncheckAutoLogin");
}
void ISessionOperations::ShowGateAfterLogout() {
    ReportMissingLobbyOperation("ISessionOperations::ShowGateAfterLogout");
}
void ISessionOperations::ResetLoginRetry() {
    ReportMissingLobbyOperation("ISessionOperations::ResetLoginRetry");
}
void ISessionOperations::CloseSessionWindows() {
    ReportMissingLobbyOperation("ISessionOperations::CloseSessionWindows");
}
void ISessionOperations::ResetStatusAfterLogout() {
    ReportMissingLobbyOperation("ISessionOperations::ResetStatusAfterLogout");
}
void ISessionOperations::StoreServerTag(const QString&) {
    // The default neither stores nor saves the tag.
    ReportMissingLobbyOperation("ISessionOperations::StoreServerTag");
}
void ISessionOperations::StoreFallbackWebIP(const QString&) {
    // The default does not keep the fallback address.
    ReportMissingLobbyOperation("ISessionOperations::StoreFallbackWebIP");
}
void ISessionOperations::ShowAutoUpdate(const QString&) {
    // No update window opens and the label text is discarded.
    ReportMissingLobbyOperation("ISessionOperations::ShowAutoUpdate");
}

} // namespace tarn
