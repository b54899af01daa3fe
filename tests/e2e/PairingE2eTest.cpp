// Console detection, pairing and the PSP bridge in the running program:
// consoles and PSPs simulated on veths whose other ends are the client's
// adapters, the client logged in to tarn-server, frames through its relays.
// Needs root (namespaces, veths, capture); skips with the reason elsewhere.

#include "E2eFixture.h"
#include "bridge/WelcomeRooms.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarn;
using namespace tarn::e2e;

namespace {

constexpr int kS2RelayPort = 30122;
constexpr int kPspRelayPort = 30322;
const QString kConsoleMac = QStringLiteral("00:04:1f:12:ab:34");
const QString kPspMac = QStringLiteral("00:16:fe:aa:bb:01");

QString Id() {
    return QString::number(getpid() % 100000);
}

template <std::size_t N> QByteArray Raw(const std::array<std::uint8_t, N>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), static_cast<qsizetype>(N));
}

// The bridge's reply to a lobby request frame (as consolesim printed it):
// back to the console from 10.253.0.1 and the reply MAC, the request's IPv4
// fields otherwise, a new checksum, the ports unchanged, no UDP checksum.
QString ReplyTo(const QString& requestHex, QByteArray entry) {
    const QByteArray request = QByteArray::fromHex(requestHex.toLatin1());
    if (entry.size() == 476) { // Combined Assault: the request's bytes 12 and 13
        entry[16] = request[42 + 12];
        entry[17] = request[42 + 13];
    }
    QByteArray ip = request.mid(14, 20);
    const int ipLength = 28 + static_cast<int>(entry.size());
    ip[2] = static_cast<char>(ipLength >> 8);
    ip[3] = static_cast<char>(ipLength);
    ip[10] = ip[11] = 0;
    ip.replace(16, 4, request.mid(26, 4));
    ip.replace(12, 4, QByteArray::fromHex("0afd0001"));
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += (static_cast<std::uint8_t>(ip[i]) << 8) | static_cast<std::uint8_t>(ip[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<char>(~sum >> 8);
    ip[11] = static_cast<char>(~sum);
    const int udpLength = 8 + static_cast<int>(entry.size());
    QByteArray udp = request.mid(34, 4);
    udp += static_cast<char>(udpLength >> 8);
    udp += static_cast<char>(udpLength);
    udp += QByteArray(2, 0);
    return QString::fromLatin1(
        (request.mid(6, 6) + QByteArray::fromHex("00041f04ffff0800") + ip + udp + entry).toHex());
}

// The frames of `lines` the bridge sent to the console as lobby replies.
QStringList Replies(const QStringList& lines) {
    QStringList out;
    for (const QString& f : ReceivedFrames(lines))
        if (f.startsWith(QLatin1String("00041f12ab3400041f04ffff")))
            out.append(f);
    return out;
}

bool CaptureActive(Client& c, const char* name) {
    return c.Bridge()
        .value("captures")
        .toObject()
        .value(QLatin1String(name))
        .toObject()
        .value("active")
        .toBool();
}

// One home: the client in the test's namespace, a console on one veth and a
// PSP on another (its wireless adapter), both in a namespace of their own.
class Home : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespacesUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        deviceNs = std::make_unique<Namespace>("tpd" + Id());
        ASSERT_TRUE(deviceNs->ok());
        adapter = "tpa" + Id();
        lan =
            std::make_unique<Veth>(adapter, QString(), "tpc" + Id(), deviceNs->name(), kConsoleMac);
        ASSERT_TRUE(lan->ok());
        pspAdapter = "tpw" + Id();
        wireless =
            std::make_unique<Veth>(pspAdapter, QString(), "tpp" + Id(), deviceNs->name(), kPspMac);
        ASSERT_TRUE(wireless->ok());
        console = std::make_unique<Console>(deviceNs->name(), "tpc" + Id(), kConsoleMac);
        psp = std::make_unique<Console>(deviceNs->name(), "tpp" + Id(), kPspMac);
        server = std::make_unique<Server>("127.0.42.1");
        ASSERT_TRUE(server->Start()) << server->process().Output();
        ASSERT_EQ(test::Register(server->process(), "rex", "secret").fields.at(0), "RC:SUSS");
    }
    void TearDown() override {
        if (client)
            client->Stop();
        client.reset();
        lan.reset();
        wireless.reset();
        deviceNs.reset();
    }

    void StartClient(const QStringList& consoles, const QStringList& psps = {}) {
        client = std::make_unique<Client>("rex");
        ClientSetup setup;
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = "rex";
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        setup.AdapterName = adapter;
        setup.PspAdapterName = pspAdapter;
        setup.Ps2MacList = consoles;
        setup.PspMacList = psps;
        ASSERT_TRUE(client->Start(setup)) << client->Output().toStdString();
        ASSERT_TRUE(WaitFor([&] {
            return client->Session().value("loggedIn").toBool() &&
                   client->Bridge().value("welcomeRooms").toBool() &&
                   CaptureActive(*client, "UDPRQs") && CaptureActive(*client, "GameTraffic");
        })) << QJsonDocument(client->Bridge()).toJson().toStdString()
            << client->ErrorLog().join('\n').toStdString();
    }

    // The code the bridge has shown the console.
    QString Code() {
        for (const QJsonValue& v : client->Bridge().value("pairCodes").toArray())
            if (v.toString().startsWith("00041F-12AB34="))
                return v.toString().mid(14);
        return {};
    }

    std::unique_ptr<Namespace> deviceNs;
    std::unique_ptr<Veth> lan, wireless;
    std::unique_ptr<Console> console, psp;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
    QString adapter, pspAdapter;
};

} // namespace

TEST_F(Home, UnpairedConsoleIsShownTheWelcomeAndItsCode) {
    StartClient({});
    const QByteArray welcomeS2 = Raw(s2WelcomeRoom("Welcome rex!"));
    const QByteArray welcomeCa = Raw(WelcomeRoom("Welcome rex!"));

    const QStringList s2 = console->Run({"s2-lobby", "--wait", "3000"});
    const QString code = Code();
    ASSERT_EQ(code.size(), 3) << QJsonDocument(client->Bridge()).toJson().toStdString();
    const QString request = SentFrame(s2);
    const QStringList expectS2 = {
        ReplyTo(request, welcomeS2),
        ReplyTo(request, Raw(s2WelcomeRoom("Enter " + code + " into TARN chat"))),
        ReplyTo(request, Raw(s2WelcomeRoom("to pair PS2 with TARN!")))};
    EXPECT_EQ(Replies(s2), expectS2) << s2.join('\n').toStdString();
    EXPECT_EQ(expectS2[0].size(), 456 * 2);

    // Asked again: the same code.
    const QStringList again = console->Run({"s2-lobby", "--wait", "3000"});
    EXPECT_EQ(Replies(again), expectS2);

    const QStringList ca = console->Run({"ca-lobby", "--wait", "3000"});
    const QString caRequest = SentFrame(ca);
    const QStringList expectCa = {
        ReplyTo(caRequest, welcomeCa),
        ReplyTo(caRequest, Raw(WelcomeRoom("Enter " + code + " into TARN chat"))),
        ReplyTo(caRequest, Raw(WelcomeRoom("to pair PS2 with TARN!")))};
    EXPECT_EQ(Replies(ca), expectCa) << ca.join('\n').toStdString();
    EXPECT_EQ(expectCa[0].size(), 518 * 2);
    EXPECT_EQ(client->Bridge().value("pairCodes").toArray().size(), 1);
    // The console is not listed by asking.
    EXPECT_TRUE(client->Bridge().value("ps2MacList").toArray().isEmpty());
}

TEST_F(Home, WrongSetUpIsExplainedInTheChatOnceAndOnTheTelevision) {
    StartClient({"00041F-12AB34"});
    for (int round = 0; round < 2; ++round) {
        const QStringList s2 = console->Run(
            {"s2-lobby", "--ip", "192.168.1.20", "--dst-ip", "192.168.1.255", "--wait", "3000"});
        const QString request = SentFrame(s2);
        const QStringList expect = {
            ReplyTo(request, Raw(s2WelcomeRoom("Welcome rex!"))),
            ReplyTo(request, Raw(s2WelcomeRoom(QStringLiteral("\u00C2\u00C2Invaid IP")))),
            ReplyTo(request, Raw(s2WelcomeRoom(QStringLiteral("\u00C2Check TARN Chat")))),
            ReplyTo(request, Raw(s2WelcomeRoom("for more details.")))};
        EXPECT_EQ(Replies(s2), expect) << round;
    }
    ASSERT_TRUE(client->WaitText("MemoChatOutput",
                                 "For your configuration enter in this IP 10.253.171.52"));
    const QString chat = client->Text("MemoChatOutput");
    EXPECT_EQ(chat.count("Detected PlayStation2/3 system with invaid IP Address configuration."), 1)
        << chat.toStdString();
    EXPECT_TRUE(chat.contains("For your configuration enter in this IP 10.253.171.52\nNetmask: "
                              "255.255.0.0\nDefault Gateway 10.253.0.1\n"));

    // A netmask of 255.255.255.0: the advice once, the hints every time.
    for (int round = 0; round < 2; ++round) {
        const QStringList s2 = console->Run(
            {"s2-lobby", "--ip", "10.253.1.5", "--dst-ip", "10.253.1.255", "--wait", "3000"});
        const QString request = SentFrame(s2);
        EXPECT_EQ(
            Replies(s2),
            QStringList(
                {ReplyTo(request, Raw(s2WelcomeRoom("Welcome rex!"))),
                 ReplyTo(request, Raw(s2WelcomeRoom(QStringLiteral("\u00C2\u00C2Invaid Netmask")))),
                 ReplyTo(request, Raw(s2WelcomeRoom(QStringLiteral("\u00C2Change PS2 Netmask")))),
                 ReplyTo(request, Raw(s2WelcomeRoom("to 255.255.0.0.")))}))
            << round;
    }
    ASSERT_TRUE(
        client->WaitText("MemoChatOutput", "Detected PlaySTation2/3 system with invaid netmask"));
    EXPECT_EQ(client->Text("MemoChatOutput").count("system with invaid netmask"), 1);
}

TEST_F(Home, ListedConsoleIsLearnedAndFollowedIntoItsGame) {
    StartClient({"00041F-12AB34"});
    RelayPeer peer(kS2RelayPort);
    ASSERT_TRUE(peer.Join(*server, "far"));
    peer.Send(GameFrame("ffffffffffff", "00041f56cd78", "f0f0"));

    // Its request records its address and the SOCOM II relay.
    const QStringList s2 = console->Run({"s2-lobby", "--wait", "2000"});
    EXPECT_EQ(Replies(s2), QStringList{ReplyTo(SentFrame(s2), Raw(s2WelcomeRoom("Welcome rex!")))});
    const QJsonObject slot = client->Bridge().value("consoles").toArray().at(0).toObject();
    EXPECT_EQ(slot.value("ip").toString(), "10.253.171.52");
    EXPECT_EQ(slot.value("relay").toString(), "127.0.42.1");
    EXPECT_EQ(slot.value("port").toInt(), kS2RelayPort);

    // Its next game frame reaches the SOCOM II relay as it was sent.
    const QStringList game = console->Run({"game", "10.253.205.120", "c0ffee", "--wait", "300"});
    // The lobby request itself is a broadcast game frame as well; the relay
    // may hand it over first.
    EXPECT_TRUE(peer.Sees(SentFrame(game)));

    // It hosts a game: the keep-alive carries the game's name to the lobby.
    console->Run({"s2-announce", "RANKED GAME", "--wait", "200"});
    ASSERT_TRUE(
        WaitFor([&] { return client->Bridge().value("gameName").toString() == "RANKED GAME"; }));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const std::string& line : server->Admin("sessions"))
                if (line.rfind("session rex ", 0) == 0 &&
                    line.find(" game RANKED GAME") != std::string::npos)
                    return true;
            return false;
        },
        25000));
}

TEST_F(Home, PspFramesTravelToThePspRelayAndBack) {
    StartClient({}, {"0016FE-AABB01"});
    // The login selected the saved PSP adapter.
    ASSERT_TRUE(WaitFor([&] { return client->Psp().value("active").toBool(); }))
        << QJsonDocument(client->Psp()).toJson().toStdString();
    EXPECT_EQ(client->Psp().value("device").toString(), pspAdapter);
    EXPECT_EQ(client->Psp().value("filter").toString(), "(ether src 0016FEAABB01)");
    RelayPeer peer(kPspRelayPort);
    ASSERT_TRUE(peer.Join(*server, "far"));
    // The far home's PSP speaks first, so that the relay knows it.
    peer.Send(QByteArray::fromHex("ffffffffffff0016feaabb0288c8") + QByteArray(50, 'h'));

    // A full-size frame of the PSP reaches the relay as the same bytes.
    const QStringList sent = psp->Run(
        {"psp", "ff:ff:ff:ff:ff:ff", "0102030405060708", "--frame-size", "1514", "--wait", "300"});
    ASSERT_EQ(SentFrame(sent).size(), 1514 * 2);
    auto atRelay = peer.FromRelay();
    ASSERT_TRUE(atRelay.has_value()) << QJsonDocument(client->Psp()).toJson().toStdString();
    EXPECT_EQ(atRelay->size(), 1514);
    EXPECT_EQ(QString::fromLatin1(atRelay->toHex()), SentFrame(sent));

    // A frame of another PSP comes out on the wireless adapter unchanged.
    auto listener = psp->Start({"listen", "--all", "--wait", "5000"});
    QByteArray far = QByteArray::fromHex("0016feaabb010016feaabb0288c8") + QByteArray(600, 'p');
    peer.Send(far);
    ASSERT_TRUE(WaitFor([&] { return listener->state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(ReceivedFrames(QString::fromLatin1(listener->readAll()).split('\n'))
                    .contains(QString::fromLatin1(far.toHex())));
    EXPECT_EQ(client->Psp().value("packetsIn").toInt(), 1);
    EXPECT_EQ(client->Psp().value("packetsOut").toInt(), 1);
    EXPECT_EQ(client->Psp().value("state").toString(),
              "Adapter Active! \r\nPackets In: 1 Packets Out: 1");
}

namespace {

// Two homes and the service, each in a namespace of its own; each home has
// one PSP on its wireless adapter:
//
//   pspA --veth-- homeA (client A) --veth--+
//                                          srv (tarn-server 10.201.0.1) --veth-- the test
//   pspB --veth-- homeB (client B) --veth--+
class TwoPspHomes : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespacesUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const QString id = Id();
        srv = std::make_unique<Namespace>("tqs" + id);
        ASSERT_TRUE(srv->ok());
        ASSERT_TRUE(srv->Exec({"ip", "addr", "add", "10.201.0.1/32", "dev", "lo"}));
        toTest = std::make_unique<Veth>("tqt" + id, QString(), "tqu" + id, srv->name());
        ASSERT_TRUE(toTest->ok());
        ASSERT_TRUE(toTest->Address(true, "10.201.9.1/24"));
        ASSERT_TRUE(toTest->Address(false, "10.201.9.2/24"));
        ASSERT_TRUE(e2e::Run({"ip", "route", "add", "10.201.0.1/32", "via", "10.201.9.2"}));
        for (int h = 0; h < 2; ++h) {
            Side& side = sides[h];
            const QString s = h == 0 ? "a" : "b";
            const QString net = QString::number(h + 1);
            side.ns = std::make_unique<Namespace>("tqh" + s + id);
            side.pspNs = std::make_unique<Namespace>("tqk" + s + id);
            ASSERT_TRUE(side.ns->ok() && side.pspNs->ok());
            side.uplink = std::make_unique<Veth>("tqv" + s + id, srv->name(), "tqw" + s + id,
                                                 side.ns->name());
            ASSERT_TRUE(side.uplink->ok());
            ASSERT_TRUE(side.uplink->Address(true, "10.201." + net + ".1/24"));
            ASSERT_TRUE(side.uplink->Address(false, "10.201." + net + ".2/24"));
            ASSERT_TRUE(
                side.ns->Exec({"ip", "route", "add", "default", "via", "10.201." + net + ".1"}));
            side.mac = h == 0 ? "00:16:fe:aa:bb:01" : "00:16:fe:aa:bb:02";
            side.adapter = "tqa" + s + id;
            side.wireless = std::make_unique<Veth>(side.adapter, side.ns->name(), "tqp" + s + id,
                                                   side.pspNs->name(), side.mac);
            ASSERT_TRUE(side.wireless->ok());
            side.psp = std::make_unique<Console>(side.pspNs->name(), "tqp" + s + id, side.mac);
        }
        server = std::make_unique<Server>("10.201.0.1", std::vector<std::string>{},
                                          srv->name().toStdString());
        ASSERT_TRUE(server->Start()) << server->process().Output();
    }
    void TearDown() override {
        for (Side& s : sides)
            if (s.client)
                s.client->Stop();
        server.reset();
        e2e::Run({"ip", "route", "del", "10.201.0.1/32"});
        for (Side& s : sides) {
            s.client.reset();
            s.wireless.reset();
            s.uplink.reset();
            s.pspNs.reset();
            s.ns.reset();
        }
        toTest.reset();
        srv.reset();
    }

    struct Side {
        std::unique_ptr<Namespace> ns, pspNs;
        std::unique_ptr<Veth> uplink, wireless;
        std::unique_ptr<Console> psp;
        std::unique_ptr<Client> client;
        QString mac, adapter;
    };
    std::unique_ptr<Namespace> srv;
    std::unique_ptr<Veth> toTest;
    std::unique_ptr<Server> server;
    Side sides[2];
};

} // namespace

TEST_F(TwoPspHomes, AnAdHocFrameCrossesFromOnePspToTheOther) {
    for (int h = 0; h < 2; ++h) {
        const std::string user = h == 0 ? "alice" : "bob";
        ASSERT_EQ(test::Register(server->process(), user, "secret").fields.at(0), "RC:SUSS");
        Side& side = sides[h];
        side.client = std::make_unique<Client>(QString::fromStdString(user));
        ClientSetup setup;
        setup.Netns = side.ns->name();
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = QString::fromStdString(user);
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        // The console bridge and the PSP bridge share the home's adapter.
        setup.AdapterName = side.adapter;
        setup.PspAdapterName = side.adapter;
        setup.PspMacList = {h == 0 ? "0016FE-AABB01" : "0016FE-AABB02"};
        ASSERT_TRUE(side.client->Start(setup)) << side.client->Output().toStdString();
    }
    for (Side& side : sides)
        ASSERT_TRUE(WaitFor([&] { return side.client->Psp().value("active").toBool(); }))
            << QJsonDocument(side.client->Psp()).toJson().toStdString();

    // The relay learns a home from its first frame: B's PSP looks for a
    // game first, to nobody yet.
    sides[1].psp->Run({"psp", "ff:ff:ff:ff:ff:ff", "4245414f4e", "--wait", "100"});
    ASSERT_TRUE(WaitFor([&] { return sides[1].client->Psp().value("packetsOut").toInt() == 1; }));

    // A's full-size frame to B arrives at B's PSP byte for byte.
    auto atB = sides[1].psp->Start({"listen", "--all", "--wait", "8000"});
    const QStringList fromA = sides[0].psp->Run(
        {"psp", "00:16:fe:aa:bb:02", "4a4f494e", "--frame-size", "1514", "--wait", "200"});
    ASSERT_TRUE(WaitFor([&] { return atB->state() == QProcess::NotRunning; }, 15000));
    const QStringList seen = ReceivedFrames(QString::fromLatin1(atB->readAll()).split('\n'));
    EXPECT_TRUE(seen.contains(SentFrame(fromA)))
        << QJsonDocument(sides[0].client->Psp()).toJson().toStdString()
        << QJsonDocument(sides[1].client->Psp()).toJson().toStdString();
    EXPECT_EQ(sides[1].client->Psp().value("packetsIn").toInt(), 1);
}
