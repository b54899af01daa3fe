// The client as a user runs it, against tarn-server on loopback: login by a
// saved hash, registration typed into the gate, the gate's focus, a lobby
// socket that cannot be bound, and the lobby's command that moves the
// account service.

#include "E2eFixture.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarn::e2e;
namespace test = tarn::test;

namespace {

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

ClientSetup SavedLogin(Server& server, const QString& user, const std::string& password) {
    ClientSetup s;
    s.EndpointsText = server.EndpointsText();
    s.SavedUsername = user;
    s.PasswordHash = QString::fromStdString(test::Sha(password));
    return s;
}

QJsonArray Req(std::initializer_list<QString> parts) {
    QJsonArray a;
    for (const QString& p : parts)
        a.append(p);
    return a;
}

} // namespace

TEST(Program, SavedHashLoginJoinsTheRoomAtTheFirstLobbyDatagram) {
    // The VIP list answers late; the lobby must not wait for it.
    Server server("127.0.40.1", {"--delay-viplist-ms", "20000"});
    ASSERT_TRUE(server.Start()) << server.process().Output();
    ASSERT_EQ(test::Register(server.process(), "rex", "secret").fields.at(0), "RC:SUSS");

    Client client("rex");
    ASSERT_TRUE(client.Start(SavedLogin(server, "rex", "secret"))) << client.Output().toStdString();
    // The hello made a session; the server's first datagram took the overlay
    // away and sent the room join for General Chat, long before the first
    // keep-alive (10 s) could have repaired a missed one.
    ASSERT_TRUE(WaitFor([&] { return RoomOf(server, "rex") == 3; }, 8000))
        << client.Output().toStdString();
    EXPECT_TRUE(client.Session().value("loggedIn").toBool());
    EXPECT_FALSE(client.Visible("RectangleStatus"));
    EXPECT_FALSE(client.Visible("RectangleLoginGate"));
    // The window answers while the VIP list is still under way.
    EXPECT_EQ(client.Session().value("currentUser").toString(), "rex");
}

TEST(Program, RegistrationTypedAsAUserTypesIt) {
    Server server("127.0.40.2");
    ASSERT_TRUE(server.Start()) << server.process().Output();
    Client client("newbie");
    ClientSetup setup;
    setup.EndpointsText = server.EndpointsText();
    ASSERT_TRUE(client.Start(setup));

    // The gate opens on "Registry" with the user name box ready for keys.
    ASSERT_TRUE(WaitFor([&] { return client.Focus() == "EditUsername"; }));
    EXPECT_EQ(client.Text("TabControlLoginGate"), "Registry");
    client.Ask(Req({"keys", "newbie"}));
    client.Ask(Req({"key", "Tab"}));
    client.Ask(Req({"keys", "pass1234"}));
    client.Ask(Req({"key", "Tab"}));
    client.Ask(Req({"keys", "pass1234"}));
    EXPECT_EQ(client.Text("EditUsername"), "newbie");
    EXPECT_EQ(client.Focus(), "EditPasswordAgain");
    client.Ask(Req({"key", "Return"}));

    ASSERT_TRUE(WaitFor([&] { return client.Session().value("loggedIn").toBool(); }))
        << client.Text("LabelHttpResponse").toStdString();
    EXPECT_EQ(test::LogIn(server.process(), "newbie", "pass1234").fields.at(0), "RC:SUSS");
}

TEST(Program, GateFocusFollowsTheTabs) {
    Server server("127.0.40.4");
    ASSERT_TRUE(server.Start());
    Client client("focus");
    ClientSetup setup;
    setup.EndpointsText = server.EndpointsText();
    ASSERT_TRUE(client.Start(setup));
    ASSERT_TRUE(WaitFor([&] { return client.Focus() == "EditUsername"; }));
    client.Ask(Req({"key", "Tab"}));
    EXPECT_EQ(client.Focus(), "EditPassword");
    client.Ask(Req({"tab", "TabControlLoginGate", "Login"}));
    EXPECT_EQ(client.Focus(), "EditUsername");
    client.Ask(Req({"key", "Tab"}));
    client.Ask(Req({"tab", "TabControlLoginGate", "Registry"}));
    EXPECT_EQ(client.Focus(), "EditUsername");
}

TEST(Program, UnboundLobbySocketReturnsTheGateToIdle) {
    Server server("127.0.40.5");
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(test::Register(server.process(), "rex", "secret").fields.at(0), "RC:SUSS");

    // Somebody else holds the lobby socket's port.
    QUdpSocket squatter;
    ASSERT_TRUE(squatter.bind(QHostAddress::AnyIPv4, 0));
    ClientSetup setup = SavedLogin(server, "rex", "secret");
    setup.NonGamePort = squatter.localPort();

    Client client("rex");
    ASSERT_TRUE(client.Start(setup));
    ASSERT_TRUE(WaitFor([&] { return !client.Text("LabelHttpResponse").isEmpty(); }));
    EXPECT_FALSE(client.Session().value("loggedIn").toBool());
    EXPECT_TRUE(client.Visible("RectangleLoginGate"));
    EXPECT_FALSE(client.Visible("RectangleStatus"));
    EXPECT_FALSE(client.Visible("RectangleLogInStatus"));
    EXPECT_TRUE(client.Ask(Req({"enabled", "ButtonSubmit"}))->toBool());
    const QString shown = client.Text("LabelHttpResponse");
    EXPECT_TRUE(client.ErrorLog().join('\n').contains("ESocketError " + shown))
        << client.ErrorLog().join('\n').toStdString();

    // With the port free again the same button logs in.
    squatter.close();
    client.Ask(Req({"click", "ButtonSubmit"}));
    EXPECT_TRUE(WaitFor([&] { return client.Session().value("loggedIn").toBool(); }))
        << client.Text("LabelHttpResponse").toStdString();
}

TEST(Program, LobbyMovesTheAccountServiceAndTheNextLoginUsesIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the moved service answers on port 443";
    // The lobby can name the account service's host, not its port: the
    // service here listens where "https://" + host reaches it.
    Server server("127.0.40.6");
    server.process().webPort = 443;
    ASSERT_TRUE(server.Start()) << server.process().Output();
    ASSERT_EQ(test::Register(server.process(), "rex", "secret").fields.at(0), "RC:SUSS");
    Client client("rex");
    ASSERT_TRUE(client.Start(SavedLogin(server, "rex", "secret")));
    ASSERT_TRUE(WaitFor([&] { return RoomOf(server, "rex") == 3; }));

    ASSERT_EQ(server.Admin("address rex 6 127.0.40.6").back().substr(0, 2), "OK");
    ASSERT_TRUE(WaitFor([&] {
        return client.Session().value("webBaseURL").toString() == "https://127.0.40.6";
    }));
    // The session ends; the next login goes to the moved base and works.
    ASSERT_EQ(server.Admin("expire rex").back().substr(0, 2), "OK");
    ASSERT_TRUE(WaitFor([&] { return client.Visible("RectangleLoginGate"); }, 15000));
    client.Ask(Req({"click", "ButtonSubmit"}));
    EXPECT_TRUE(WaitFor([&] { return client.Session().value("loggedIn").toBool(); }))
        << client.Text("LabelHttpResponse").toStdString();
}
