// The main window as the session's window side: which lobby operations it
// carries itself, which still wait for their windows, and how a window that
// implements a concern takes it over.
#include "LobbyTestSupport.h"

#include "common/ErrorLog.h"
#include "community/ChatView.h"
#include "community/mainUI.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

using namespace tarn;
using namespace tarn::testing;

namespace {

class MainWindowOperations : public ::testing::Test {
protected:
    void SetUp() override {
        MissingLobbyOperations().clear();
        ErrorLog().clear();
    }
    void TearDown() override {
        MissingLobbyOperations().clear();
        ErrorLog().clear();
    }
};

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

TEST_F(MainWindowOperations, OperationsWithoutTheirWindowYetAreListedHere) {
    // The user list with its notifications (mentions too), private
    // messages and game rooms arrive with their windows; until then their
    // operations report themselves. Implementing one of them removes its
    // lines here.
    TFormMain main;
    CallEveryLobbyOperation(main.Windows);
    const QStringList expected = {
        "IChatOperations::AddMention",           "IPrivateMessageOperations::AddPM",
        "IRoomListOperations::AddToRoomList",    "IRoomListOperations::NewObjectServerData",
        "ISessionOperations::ShowAutoUpdate",    "IUserListOperations::AddClanInv",
        "IUserListOperations::AddFriendInv",     "IUserListOperations::AddNotify",
        "IUserListOperations::AssignToList",     "IUserListOperations::ChatCount",
        "IUserListOperations::HasListItem",      "IUserListOperations::IsBlocked",
        "IUserListOperations::MarkUsersOffline", "IUserListOperations::RemoteNotification",
        "IUserListOperations::RemoveListItem",   "IUserListOperations::UIGameUpdate",
    };
    EXPECT_EQ(sorted(MissingLobbyOperations()), expected);
    // The main window's own error handler took the error.
    EXPECT_TRUE(ErrorLog().contains("EError message"));
}

TEST_F(MainWindowOperations, AWindowRegisteredForAConcernTakesItOver) {
    TFormMain main;
    RecordingOps users;
    users.listItems.insert(QStringLiteral("Bob"));
    main.Windows.Users = &users;
    CallEveryLobbyOperation(main.Windows);
    for (const QString& name : MissingLobbyOperations())
        EXPECT_FALSE(name.startsWith("IUserListOperations::")) << name.toStdString();
    EXPECT_FALSE(main.Windows.HasListItem(QStringLiteral("Bob"))); // assigned, then removed
    EXPECT_EQ(users.named("AddFriendInv"), QStringList{"AddFriendInv:Bob"});
    // The chat stays the chat view's.
    main.Windows.AddToChatScreen(QStringLiteral("again"));
    EXPECT_EQ(main.Windows.LastChatLine(), "again");
    EXPECT_EQ(main.Windows.Chat, main.ChatView);
}

TEST_F(MainWindowOperations, AdapterCommandsGoToTheSelectorStartUpWires) {
    TFormMain main;
    // Not wired: no entries, and selecting does nothing.
    EXPECT_TRUE(main.Windows.AdapterListEntries().isEmpty());
    main.Windows.UiChangeAdapterToSelect(1);
    QStringList selected;
    main.Bridge.adapterListEntries = [] { return QStringList{"lo - Loopback adapter", "eth0"}; };
    main.Bridge.uiChangeAdapterToSelect = [&](int i) { selected << QString::number(i); };
    EXPECT_EQ(main.Windows.AdapterListEntries(), (QStringList{"lo - Loopback adapter", "eth0"}));
    main.Windows.UiChangeAdapterToSelect(1);
    EXPECT_EQ(selected, QStringList{"1"});
    EXPECT_TRUE(MissingLobbyOperations().isEmpty());
}
