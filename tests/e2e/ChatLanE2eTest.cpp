// The chat where it meets the wire and the LAN bridge, in the running
// programs: a chat line leaves encrypted (seen on the loopback device), a
// console's pairing code typed into the chat pairs the console so that its
// next game frame reaches the relay, and "/packstats" shows the counters
// move. Needs root (a packet socket, namespaces, veths, capture); skips with
// the reason elsewhere.

#include "E2eFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarn;
using namespace tarn::e2e;
namespace test = tarn::test;

namespace {

constexpr int kS2RelayPort = 30122;
const QString kConsoleMac = QStringLiteral("00:04:1f:12:ab:34");

QString Id() {
    return QString::number(getpid() % 100000);
}

QJsonArray Req(std::initializer_list<QString> parts) {
    QJsonArray a;
    for (const QString& p : parts)
        a.append(p);
    return a;
}

void Type(Client& c, const QString& line) {
    ASSERT_EQ(c.Focus(), "EditChatOutput");
    ASSERT_TRUE(c.Ask(Req({"keys", line})).has_value());
    ASSERT_TRUE(c.Ask(Req({"key", "Return"})).has_value());
}

// The UDP payloads to one IPv4 address and port that cross the loopback
// device while it lives (a packet socket: root only).
class LoopbackTap {
public:
    LoopbackTap() {
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
        if (fd_ < 0)
            return;
        sockaddr_ll sa{};
        sa.sll_family = AF_PACKET;
        sa.sll_protocol = htons(ETH_P_ALL);
        sa.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~LoopbackTap() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    // Reads what arrived so far (waiting up to ms for the first frame) and
    // returns the payloads of the UDP datagrams to `address`:`port`.
    QByteArrayList UdpTo(const char* address, quint16 port, int ms) {
        in_addr want{};
        inet_pton(AF_INET, address, &want);
        QByteArrayList out;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            ms = 200; // after the first frame, until the device is quiet
            unsigned char frame[65536];
            const ssize_t n = ::recv(fd_, frame, sizeof frame, 0);
            if (n < 14 + 20 + 8)
                continue;
            const unsigned char* ip = frame + 14;
            if (frame[12] != 0x08 || frame[13] != 0x00 || (ip[0] >> 4) != 4 || ip[9] != 17)
                continue;
            const int ihl = (ip[0] & 0x0F) * 4;
            if (14 + ihl + 8 > n || std::memcmp(ip + 16, &want, 4) != 0)
                continue;
            const unsigned char* udp = ip + ihl;
            if (((udp[2] << 8) | udp[3]) != port)
                continue;
            const int length =
                std::min<int>((udp[4] << 8) | udp[5], static_cast<int>(n) - 14 - ihl);
            if (length >= 8)
                out << QByteArray(reinterpret_cast<const char*>(udp + 8), length - 8);
        }
        return out;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(ChatOnTheWire, ChatLinesLeaveEncrypted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the loopback device is read with a packet socket";
    Server server("127.0.57.2", {"--registrations-per-hour", "1000"});
    ASSERT_TRUE(server.Start()) << server.process().Output();
    for (const char* user : {"alice", "bob"})
        ASSERT_EQ(test::Register(server.process(), user, "secret").fields.at(0), "RC:SUSS");
    std::unique_ptr<Client> clients[2];
    for (int i = 0; i < 2; ++i) {
        const QString user = i == 0 ? "alice" : "bob";
        clients[i] = std::make_unique<Client>(user);
        ClientSetup s;
        s.EndpointsText = server.EndpointsText();
        s.SavedUsername = user;
        s.PasswordHash = QString::fromStdString(test::Sha("secret"));
        ASSERT_TRUE(clients[i]->Start(s)) << clients[i]->Output().toStdString();
        ASSERT_TRUE(WaitFor([&] { return !clients[i]->Visible("RectangleStatus"); }, 15000));
    }
    // Both in General Chat at the server.
    for (const char* user : {"alice", "bob"})
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const std::string& l : server.Admin("sessions"))
                    if (l.rfind("session " + std::string(user) + " ", 0) == 0 &&
                        l.find(" room 3") != std::string::npos)
                        return true;
                return false;
            },
            15000))
            << user;
    LoopbackTap tap;
    ASSERT_TRUE(tap.ok());
    // 15 characters: with the code and the room, 17 bytes, two cipher blocks.
    const QString line = QStringLiteral("secret plans 42");
    Type(*clients[0], line);
    ASSERT_TRUE(clients[1]->WaitText("MemoChatOutput", "alice: " + line));
    const QByteArrayList toServer = tap.UdpTo("127.0.57.2", 30022, 2000);
    bool sealed = false;
    for (const QByteArray& d : toServer) {
        EXPECT_FALSE(d.contains(line.toUtf8())) << d.toStdString();
        // U+0006 and the Base64 of 32 bytes.
        if (d.size() == 1 + 44 && d.startsWith('\x06') && d.endsWith('='))
            sealed = true;
    }
    EXPECT_TRUE(sealed) << toServer.size() << " datagrams to the lobby";
}

// One home: the client in the test's namespace, a console on a veth whose
// other end (in a namespace of its own) is the client's adapter.
class PairingHome : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespacesUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        deviceNs = std::make_unique<Namespace>("tcd" + Id());
        ASSERT_TRUE(deviceNs->ok());
        adapter = "tca" + Id();
        lan =
            std::make_unique<Veth>(adapter, QString(), "tcc" + Id(), deviceNs->name(), kConsoleMac);
        ASSERT_TRUE(lan->ok());
        console = std::make_unique<Console>(deviceNs->name(), "tcc" + Id(), kConsoleMac);
        server = std::make_unique<Server>("127.0.57.3");
        ASSERT_TRUE(server->Start()) << server->process().Output();
        ASSERT_EQ(test::Register(server->process(), "rex", "secret").fields.at(0), "RC:SUSS");
        client = std::make_unique<Client>("rex");
        ClientSetup setup;
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = "rex";
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        setup.AdapterName = adapter;
        ASSERT_TRUE(client->Start(setup)) << client->Output().toStdString();
        ASSERT_TRUE(WaitFor([&] {
            const QJsonObject captures = client->Bridge().value("captures").toObject();
            return client->Session().value("loggedIn").toBool() &&
                   !client->Visible("RectangleStatus") &&
                   client->Bridge().value("welcomeRooms").toBool() &&
                   captures.value("UDPRQs").toObject().value("active").toBool() &&
                   captures.value("GameTraffic").toObject().value("active").toBool();
        })) << QJsonDocument(client->Bridge()).toJson().toStdString();
    }
    void TearDown() override {
        if (client)
            client->Stop();
        client.reset();
        lan.reset();
        deviceNs.reset();
    }
    QString Code() {
        for (const QJsonValue& v : client->Bridge().value("pairCodes").toArray())
            if (v.toString().startsWith("00041F-12AB34="))
                return v.toString().mid(14);
        return {};
    }
    // The last "Packets In: N" / "Packets Out: M" line of the chat area.
    std::pair<int, int> PackStatsShown() {
        const QStringList lines = client->Text("MemoChatOutput").split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (!it->startsWith("Packets In: "))
                continue;
            const QString in = it->section("Packets Out: ", 0, 0).mid(12);
            const QString out = it->section("Packets Out: ", 1, 1);
            return {in.toInt(), out.toInt()};
        }
        return {-1, -1};
    }

    std::unique_ptr<Namespace> deviceNs;
    std::unique_ptr<Veth> lan;
    std::unique_ptr<Console> console;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
    QString adapter;
};

TEST_F(PairingHome, ACodeTypedIntoTheChatPairsTheConsoleAndItsFramesReachTheRelay) {
    // The unpaired console asks the LAN lobby and is shown its code.
    console->Run({"s2-lobby", "--wait", "3000"});
    const QString code = Code();
    ASSERT_EQ(code.size(), 3) << QJsonDocument(client->Bridge()).toJson().toStdString();
    EXPECT_TRUE(client->Bridge().value("ps2MacList").toArray().isEmpty());

    Type(*client, "/packstats");
    ASSERT_TRUE(client->WaitText("MemoChatOutput", "Packets In: "));
    const auto before = PackStatsShown();
    ASSERT_GE(before.first, 0);

    // The user types the code as the television showed it.
    Type(*client, code);
    ASSERT_TRUE(client->WaitText("MemoChatOutput", "PS2 Successfully Paired with TARN!"));
    EXPECT_EQ(client->Text("EditChatOutput"), "");
    EXPECT_EQ(client->Bridge().value("ps2MacList").toArray(), QJsonArray{"00041F-12AB34"});
    // The code was no chat line: it is not among the sent lines.
    EXPECT_TRUE(client->Ask(Req({"chat"}))->toObject().value("sent").toArray().isEmpty());

    // A far home on the SOCOM II relay; the paired console announces itself
    // and its next game frame reaches the relay as it was sent.
    RelayPeer peer(kS2RelayPort);
    ASSERT_TRUE(peer.Join(*server, "far"));
    peer.Send(GameFrame("ffffffffffff", "00041f56cd78", "f0f0"));
    console->Run({"s2-lobby", "--wait", "2000"});
    const QStringList game = console->Run({"game", "10.253.205.120", "c0ffee", "--wait", "300"});
    // (The console's lobby request, a broadcast, may come first.)
    QStringList atRelay;
    while (const auto frame = peer.FromRelay()) {
        atRelay << QString::fromLatin1(frame->toHex());
        if (atRelay.back() == SentFrame(game))
            break;
    }
    ASSERT_TRUE(atRelay.contains(SentFrame(game)))
        << atRelay.join('\n').toStdString() << "\n"
        << QJsonDocument(client->Bridge()).toJson().toStdString();

    // A frame of the far home comes in; "/packstats" shows both counters moved.
    peer.Send(GameFrame("00041f12ab34", "00041f56cd78", "beef"));
    ASSERT_TRUE(WaitFor([&] { return client->Bridge().value("packetsIn").toInt() > before.first; }))
        << QJsonDocument(client->Bridge()).toJson().toStdString();
    Type(*client, "/PACKSTATS");
    ASSERT_TRUE(WaitFor([&] { return PackStatsShown() != before; }));
    const auto after = PackStatsShown();
    EXPECT_GT(after.first, before.first);
    EXPECT_GT(after.second, before.second);
}

} // namespace
