// The session's window side routed by concern: every operation reaches the
// window registered for its concern, and one without a window reports
// itself instead of doing nothing unseen.
#include "lobby/LobbyWindows.h"

#include "LobbyTestSupport.h"
#include "common/ErrorLog.h"
#include "common/ServerAddresses.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarn;
using namespace tarn::testing;

namespace {

// Every operation by concern, AppException aside (it has a real default).
const std::map<QString, QStringList>& OperationsByConcern() {
    // Keys are concern names and values are the operation names that MissingLobbyOperations
    // reports as "Concern::Operation". The static map is built once and shared by every test.
    // std::map walks the concerns in sorted key order.
    static const std::map<QString, QStringList> ops = {
        {"IChatOperations",
         {"AddToChatScreen", "LastChatLine", "AddToStringList", "AddMention", "ResetChatArea",
          "ClearRoomHistories", "RebuildRoomViews"}},
        {"IUserListOperations",
         {"IsBlocked", "HasListItem", "AssignToList", "RemoveListItem", "ChatCount", "UIGameUpdate",
          "RemoteNotification", "AddNotify", "AddClanInv", "AddFriendInv", "MarkUsersOffline"}},
        {"IPrivateMessageOperations", {"AddPM"}},
        {"IRoomListOperations", {"AddToRoomList", "NewObjectServerData"}},
        {"IBridgeCommands",
         {"SetCaptureEnabled", "CloseCap", "ChangeAdapter", "RemovePs2Mac", "AdapterListEntries",
          "UiChangeAdapterToSelect", "GameStatsGameName", "DeactivateUdpGame",
          "AssignMissingRelays"}},
        {"ISessionOperations",
         {"IsStatusVisible", "HideStatusAndGate", "HideStatus", "ShowLostConnection",
          "SetLoginResponse", "UncheckAutoLogin", "ShowGateAfterLogout", "ResetLoginRetry",
          "CloseSessionWindows", "ResetStatusAfterLogout", "StoreServerTag", "StoreFallbackWebIP",
          "ShowAutoUpdate"}},
    };
    return ops;
}

// Builds the names a concern without a window is expected to report. For example,
// "IPrivateMessageOperations" gives {"IPrivateMessageOperations::AddPM"}. The call to at throws
// std::out_of_range for a concern that is not in the map.
QStringList Qualified(const QString& concern) {
    QStringList out;
    for (const QString& op : OperationsByConcern().at(concern))
        out << concern + "::" + op;
    return out;
}

class LobbyWindowsTest : public ::testing::Test {
protected:
    // MissingLobbyOperations and ErrorLog are process-wide lists, so each test starts from empty
    // ones. Without this, names reported by an earlier test would show up in this test's
    // expectations.
    void SetUp() override {
        MissingLobbyOperations().clear();
        ErrorLog().clear();
    }
    void TearDown() override { MissingLobbyOperations().clear(); }
};

} // namespace

TEST_F(LobbyWindowsTest, EachConcernReachesOnlyTheWindowRegisteredForIt) {
    // Each pass builds a fresh window and a fresh TLobbyWindows with exactly one concern's field
    // set. Calls recorded for one concern therefore never carry over into the next pass.
    for (const auto& [concern, ops] : OperationsByConcern()) {
        RecordingOps window;
        TLobbyWindows windows;
        if (concern == "IChatOperations")
            windows.Chat = &window;
        else if (concern == "IUserListOperations")
            windows.Users = &window;
        else if (concern == "IPrivateMessageOperations")
            windows.PrivateMessages = &window;
        else if (concern == "IRoomListOperations")
            windows.Rooms = &window;
        else if (concern == "IBridgeCommands")
            windows.Bridge = &window;
        else
            windows.Session = &window;
        // The missing list grows across passes of this loop. Without clearing it, the second
        // concern's comparison would also hold every name reported in the first pass.
        MissingLobbyOperations().clear();
        CallEveryLobbyOperation(windows);

        // Every operation the window records is one of its concern.
        for (const QString& call : window.calls) {
            // Recorded calls read like "AddPM:Bob|hi", so the text before the first colon is the
            // operation name.
            const QString name = call.section(QLatin1Char(':'), 0, 0);
            // AppException is the one operation outside the map, and it is accepted only while the
            // Session window is the one registered.
            EXPECT_TRUE(ops.contains(name) ||
                        (concern == "ISessionOperations" && name == "AppException"))
                << concern.toStdString() << " got " << call.toStdString();
        }
        // Every operation of the other concerns reports itself, once.
        QStringList expected;
        // Every other concern has no window in this pass, so all of its operations are expected
        // once each. In the Chat pass that is 11 + 1 + 2 + 9 + 13 = 36 names.
        for (const auto& [other, unused] : OperationsByConcern()) {
            if (other != concern)
                expected += Qualified(other);
        }
        // Both lists are sorted so that the order in which CallEveryLobbyOperation reaches the
        // operations does not matter. Only the set of names and the absence of repeats are
        // compared.
        QStringList missing = MissingLobbyOperations();
        missing.sort();
        expected.sort();
        EXPECT_EQ(missing, expected) << concern.toStdString();
    }
}

TEST_F(LobbyWindowsTest, ARecordingWindowForEveryConcernLeavesNothingMissing) {
    // One recording object serves as every window, so any operation routed to any concern lands in
    // it and none should be reported missing.
    RecordingOps window;
    TLobbyWindows windows;
    windows.Chat = &window;
    windows.Users = &window;
    windows.PrivateMessages = &window;
    windows.Rooms = &window;
    windows.Bridge = &window;
    windows.Session = &window;
    // The routed getters must return these exact values, which shows that LastChatLine and
    // AdapterListEntries answer from the window and not from a default.
    window.lastChatLine = "last";
    window.adapters = {"eth0", "eth1"};
    CallEveryLobbyOperation(windows);
    EXPECT_TRUE(MissingLobbyOperations().isEmpty());
    EXPECT_EQ(windows.LastChatLine(), "last");
    EXPECT_EQ(windows.AdapterListEntries(), (QStringList{"eth0", "eth1"}));
    // The recorded text carries the arguments that CallEveryLobbyOperation passes: AddPM("Bob",
    // "hi") is recorded as "AddPM:Bob|hi".
    EXPECT_EQ(window.named("AddPM"), QStringList{"AddPM:Bob|hi"});
    EXPECT_EQ(window.named("AppException"), QStringList{"AppException:EError|message"});
}

TEST_F(LobbyWindowsTest, WithoutWindowsOperationsAnswerNeutrallyAndReportOnce) {
    TLobbyWindows windows;
    // With no windows, queries answer with empty or false values, and each one still reports its
    // name.
    EXPECT_TRUE(windows.LastChatLine().isEmpty());
    EXPECT_FALSE(windows.IsBlocked("Bob"));
    EXPECT_FALSE(windows.IsStatusVisible());
    EXPECT_TRUE(windows.AdapterListEntries().isEmpty());
    windows.AddPM("Bob", "hi");
    // AddPM is called twice but appears once in the expectation: a name is reported only on its
    // first call without a window. The list keeps the order of first calls.
    windows.AddPM("Bob", "again");
    EXPECT_EQ(
        MissingLobbyOperations(),
        (QStringList{"IChatOperations::LastChatLine", "IUserListOperations::IsBlocked",
                     "ISessionOperations::IsStatusVisible", "IBridgeCommands::AdapterListEntries",
                     "IPrivateMessageOperations::AddPM"}));
#ifdef NDEBUG
    // Release builds only fill the missing list. Debug builds also write one ErrorLog line per
    // reported name, five here, the last one for AddPM.
    EXPECT_TRUE(ErrorLog().isEmpty());
#else
    // Debug builds say it where a developer looks ("/log"), once per name.
    EXPECT_EQ(ErrorLog().size(), 5);
    EXPECT_EQ(ErrorLog().back(),
              "Lobby operation without a window: IPrivateMessageOperations::AddPM");
#endif
}

TEST_F(LobbyWindowsTest, AnErrorWithoutASessionWindowStillReachesTheErrorLog) {
    TLobbyWindows windows;
    // The test expects the error's class and message, joined by one space, to reach ErrorLog
    // without a Session window and without adding a missing name.
    windows.AppException("ESocketError", "no route");
    EXPECT_EQ(ErrorLog(), QStringList{"ESocketError no route"});
    EXPECT_TRUE(MissingLobbyOperations().isEmpty());
}

TEST_F(LobbyWindowsTest, TheDispatcherReachesAPrivateMessageWindowThroughTheRouting) {
    // A session whose windows are routed: the PM window gets the message,
    // the user list (absent) is asked whether the sender is blocked.
    RecordingOps pm;
    TLobbyWindows windows;
    windows.PrivateMessages = &pm;
    TLobbySession session(windows);
    session.IsLoggedIn = true;
    // ServerAddresses is process-wide state, so the test's last line puts back a default-built
    // one. Here the configured lobby server address matches the sender address passed to
    // NgtServerUDPRead.
    ServerAddresses().LobbyServerIP = QStringLiteral("127.3.5.20");
    // ctl(9) followed by "x" opens the datagram, and ctl(1) closes both the sender field ("Bob")
    // and the text field ("hello").
    const QString message = ctl(9) + "x" + "Bob" + ctl(1) + "hello" + ctl(1);
    session.NgtServerUDPRead(message.toUtf8(), QStringLiteral("127.3.5.20"), 30022);
    EXPECT_EQ(pm.named("AddPM"), QStringList{"AddPM:Bob|hello"});
    // The user list has no window, so the blocked check and the notification are reported as
    // missing. The private message still reaches its own window.
    EXPECT_TRUE(MissingLobbyOperations().contains("IUserListOperations::IsBlocked"));
    EXPECT_TRUE(MissingLobbyOperations().contains("IUserListOperations::AddNotify"));
    ServerAddresses() = TServerAddresses{};
}
