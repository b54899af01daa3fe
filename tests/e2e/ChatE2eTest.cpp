// The chat as users run it: two tarn clients (offscreen) logged in to one
// tarn-server on loopback. Lines typed into one client's input line reach
// both chat areas through the server; rooms keep their own lines; a chat ban
// from the server's admin channel blocks sending; the local commands answer
// in the chat area; the menu's version check is answered.

#include "E2eFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tarn::e2e;
namespace test = tarn::test;

namespace {

QJsonArray Req(std::initializer_list<QString> parts) {
    QJsonArray a;
    for (const QString& p : parts)
        a.append(p);
    return a;
}

// The room the server has the user in, or -1 without a session.
int RoomOf(Server& server, const std::string& user) {
    for (const std::string& line : server.Admin("sessions")) {
        const std::string head = "session " + user + " ";
        if (line.rfind(head, 0) != 0)
            continue;
        const auto at = line.find(" room ");
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 6);
    }
    return -1;
}

class TwoClients : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<Server>(
            "127.0.57.1", std::vector<std::string>{"--registrations-per-hour", "1000"});
        ASSERT_TRUE(server->Start()) << server->process().Output();
        for (const char* user : {"alice", "bob"})
            ASSERT_EQ(test::Register(server->process(), user, "secret").fields.at(0), "RC:SUSS");
        a = start("alice");
        b = start("bob");
        for (const char* user : {"alice", "bob"})
            ASSERT_TRUE(WaitFor([&] { return RoomOf(*server, user) == 3; }, 15000)) << user;
    }
    void TearDown() override {
        for (auto* c : {a.get(), b.get()})
            if (c)
                c->Stop();
    }
    std::unique_ptr<Client> start(const QString& user) {
        auto c = std::make_unique<Client>(user);
        ClientSetup s;
        // The pictures for the README are taken under a display (Xvfb).
        if (!qEnvironmentVariable("TARN_SCREENSHOT_DIR").isEmpty() &&
            !qEnvironmentVariable("DISPLAY").isEmpty())
            s.QtPlatform = QStringLiteral("xcb");
        s.EndpointsText = server->EndpointsText();
        s.SavedUsername = user;
        s.PasswordHash = QString::fromStdString(test::Sha("secret"));
        EXPECT_TRUE(c->Start(s)) << c->Output().toStdString();
        EXPECT_TRUE(WaitFor([&] { return !c->Visible("RectangleStatus"); }, 15000));
        return c;
    }
    // Types a line into the input line (which has the focus) and presses Enter.
    static void type(Client& c, const QString& line) {
        ASSERT_EQ(c.Focus(), "EditChatOutput");
        ASSERT_TRUE(c.Ask(Req({"keys", line})).has_value());
        ASSERT_TRUE(c.Ask(Req({"key", "Return"})).has_value());
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<Client> a, b;
};

TEST_F(TwoClients, ALineReachesBothChatAreasThroughTheServer) {
    // After login the input line has the focus; the keys go there.
    EXPECT_EQ(a->Focus(), "EditChatOutput");
    type(*a, "hello from alice");
    EXPECT_EQ(a->Text("EditChatOutput"), "");
    ASSERT_TRUE(b->WaitText("MemoChatOutput", "alice: hello from alice"))
        << b->Text("MemoChatOutput").toStdString();
    // The sender's own line comes back from the server, once.
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "alice: hello from alice"));
    EXPECT_EQ(a->Text("MemoChatOutput").count("alice: hello from alice"), 1);

    type(*b, "hi alice");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "bob: hi alice"));
    // Both lines are in General Chat's history, each as a timed line.
    const QJsonArray history =
        a->Ask(Req({"chat"}))->toObject().value("rooms").toObject().value("3").toArray();
    ASSERT_EQ(history.size(), 2);
    EXPECT_TRUE(history[0].toString().endsWith(" alice: hello from alice"));
    EXPECT_TRUE(history[1].toString().endsWith(" bob: hi alice"));

    // Bob moves to SOCOM2: General Chat's lines no longer reach him, and his
    // own room shows only its own history.
    ASSERT_TRUE(b->Ask(Req({"set", "ComboBox1", "SOCOM2"})).has_value());
    ASSERT_TRUE(WaitFor([&] { return RoomOf(*server, "bob") == 1; }));
    EXPECT_EQ(b->Text("MemoChatOutput"), "");
    type(*a, "general only");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "alice: general only"));
    // Back in General Chat: the room's history, without the line he missed.
    ASSERT_TRUE(b->Ask(Req({"set", "ComboBox1", "General Chat"})).has_value());
    ASSERT_TRUE(WaitFor([&] { return RoomOf(*server, "bob") == 3; }));
    const QString shown = b->Text("MemoChatOutput");
    EXPECT_TRUE(shown.contains("alice: hello from alice"));
    EXPECT_TRUE(shown.contains("bob: hi alice"));
    EXPECT_FALSE(shown.contains("general only"));
    EXPECT_TRUE(shown.endsWith('\n')) << shown.toStdString(); // closing empty line
}

TEST_F(TwoClients, AChatBanFromTheServerShowsItsTextAndBlocksSending) {
    ASSERT_EQ(server->Admin("chatban bob").back().substr(0, 2), "OK");
    ASSERT_TRUE(b->WaitText("MemoChatOutput", "Chat disable for 5 minutes due to spamming."));
    EXPECT_FALSE(b->Ask(Req({"chat"}))->toObject().value("chatAllowed").toBool());
    type(*b, "let me talk");
    ASSERT_TRUE(b->WaitText("MemoChatOutput", "Due to misbehaving you can not type until "));
    EXPECT_EQ(b->Text("EditChatOutput"), ""); // discarded
    // Nothing reached Alice: her next line arrives, his never did.
    type(*a, "marker line");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "alice: marker line"));
    EXPECT_FALSE(a->Text("MemoChatOutput").contains("let me talk"));

    // Lifted: Bob talks again.
    ASSERT_EQ(server->Admin("chatunban bob").back().substr(0, 2), "OK");
    ASSERT_TRUE(
        WaitFor([&] { return b->Ask(Req({"chat"}))->toObject().value("chatAllowed").toBool(); }));
    type(*b, "free again");
    EXPECT_TRUE(a->WaitText("MemoChatOutput", "bob: free again"));
}

TEST_F(TwoClients, LocalCommandsAnswerInTheChatArea) {
    type(*a, "/HELP");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Here list of commands\n/showmacs shows your"));
    EXPECT_TRUE(
        a->Text("MemoChatOutput").contains("/psp. Shows information about PSP Sniffer state"));
    // The relays answer the pings.
    type(*a, "/ping");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Your ping with game server #1 "));
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Your ping with game server #2 "));
    type(*a, "/packstats");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Packets In: 0Packets Out: 0"));
    type(*a, "/psp");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Packets In: 0 Packets Out: 0"));
    // An unknown command is a chat line.
    type(*a, "/wave");
    EXPECT_TRUE(b->WaitText("MemoChatOutput", "alice: /wave"));
    // The menu's version check is answered by the server.
    ASSERT_TRUE(a->Ask(Req({"trigger", "MenuItemCheckForUpdate"})).has_value());
    EXPECT_TRUE(a->WaitText("MemoChatOutput", "Your version of TARN is the most recent"));
    // The sent-line history holds the chat lines and the unknown command.
    const QJsonArray sent = a->Ask(Req({"chat"}))->toObject().value("sent").toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toString(), "/wave");
}

TEST_F(TwoClients, ScreenshotOfTheLobby) {
    // The picture the README shows: a short conversation in General Chat.
    type(*a, "anyone up for a game of Combined Assault tonight?");
    type(*b, "sure, my PS2 is paired - see you at 9");
    type(*a, "great, I host. Map list: https://tarn.test/maps");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "alice: great, I host."));
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "bob: sure, my PS2 is paired"));
    const QString dir = qEnvironmentVariable("TARN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TARN_SCREENSHOT_DIR names no folder for the picture";
    QDir().mkpath(dir);
    ASSERT_TRUE(a->Ask(Req({"grab", dir + "/lobby-chat.png"})).has_value());
    // The local commands answer in the same area.
    type(*a, "/help");
    type(*a, "/ping");
    type(*a, "/packstats");
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Your ping with game server #2 "));
    ASSERT_TRUE(a->WaitText("MemoChatOutput", "Packets In: "));
    ASSERT_TRUE(a->Ask(Req({"grab", dir + "/lobby-commands.png"})).has_value());
}

} // namespace
