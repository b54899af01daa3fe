// The LAN bridge in the running program: consoles simulated on veths whose
// other end is the client's adapter, the client logged in to tarn-server,
// frames through tarn-server's relays. Needs root (namespaces, veths,
// capture); skips with the reason elsewhere.

#include "E2eFixture.h"
#include "bridge/FrameTemplates.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include <unistd.h>

using namespace tarn;
using namespace tarn::e2e;

namespace {

// The relay port expected in a console slot's "port" field when the console's traffic has been
// relayed.
constexpr int kCaRelayPort = 30123;

// Hex text of a frame template, in the lowercase form QByteArray::toHex gives, to compare with the
// frame lines the console tool prints.
template <std::size_t N> QString Hex(const std::array<std::uint8_t, N>& bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
            .toHex());
}

// At most five digits from the process id, so names such as "te2va" plus the id stay within the
// kernel's 15-character interface name limit while differing between concurrent runs.
QString Id() {
    return QString::number(getpid() % 100000);
}

class OneHome : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespacesUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        consoleNs = std::make_unique<Namespace>("te2c" + Id());
        ASSERT_TRUE(consoleNs->ok());
        adapter = "te2b" + Id();
        // The adapter end stays in the test's namespace (empty namespace name), and the console
        // end goes into the console namespace carrying the console's MAC.
        veth = std::make_unique<Veth>(adapter, QString(), "te2k" + Id(), consoleNs->name(),
                                      QStringLiteral("00:04:1f:12:ab:34"));
        ASSERT_TRUE(veth->ok());
        console = std::make_unique<Console>(consoleNs->name(), "te2k" + Id(),
                                            QStringLiteral("00:04:1f:12:ab:34"));
        server = std::make_unique<Server>("127.0.41.1");
        ASSERT_TRUE(server->Start()) << server->process().Output();
        // The registration must answer "RC:SUSS" before any client can log in as rex.
        ASSERT_EQ(test::Register(server->process(), "rex", "secret").fields.at(0), "RC:SUSS");
    }
    void TearDown() override {
        // The client is stopped before its adapter and the console namespace are removed. The
        // server is freed with the fixture afterwards.
        if (client)
            client->Stop();
        client.reset();
        veth.reset();
        consoleNs.reset();
    }

    // The consoles argument becomes the client's preset Ps2MacList. adjust runs last, so it can
    // override any default, such as the run-as id or the program. The wait ends only when the
    // session is logged in and both the UDPRQs and GameTraffic captures are active; on timeout the
    // bridge state and error log are printed.
    void StartClient(const QStringList& consoles = {},
                     const std::function<void(ClientSetup&)>& adjust = {}) {
        client = std::make_unique<Client>("rex");
        ClientSetup setup;
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = "rex";
        // The hash is taken of the same password that was registered.
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        setup.AdapterName = adapter;
        setup.Ps2MacList = consoles;
        if (adjust)
            adjust(setup);
        ASSERT_TRUE(client->Start(setup)) << client->Output().toStdString();
        ASSERT_TRUE(WaitFor([&] {
            const QJsonObject b = client->Bridge();
            return client->Session().value("loggedIn").toBool() &&
                   b.value("captures").toObject().value("UDPRQs").toObject().value("active").toBool() &&
                   b.value("captures").toObject().value("GameTraffic").toObject().value("active").toBool();
        })) << QJsonDocument(client->Bridge()).toJson().toStdString()
            << client->ErrorLog().join('\n').toStdString();
    }

    std::unique_ptr<Namespace> consoleNs;
    std::unique_ptr<Veth> veth;
    std::unique_ptr<Console> console;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
    QString adapter;
};

} // namespace

TEST_F(OneHome, BridgeIsLiveAfterLogin) {
    StartClient();
    // Another home on the relay, so that what the relay receives shows.
    RelayPeer peer;
    ASSERT_TRUE(peer.Join(*server, "far"));
    // In the TwoHomes test the relay learns a home from its first frame, so the peer speaks first,
    // with a broadcast destination.
    peer.Send(GameFrame("ffffffffffff", "00041f56cd78", "f0f0"));

    // DHCP: offer and acknowledgement as the template says, with the
    // console's transaction id, MAC and address 10.253.171.52.
    auto expectedReply = [](std::uint8_t type) {
        // Builds the expected reply by patching the template with the console's transaction id,
        // its MAC in two places, the offered address and the message type (2 for the offer, 5 for
        // the acknowledgement). The address's last two octets are the MAC's last two bytes: ab 34
        // gives 171.52.
        auto r = BuildDhcpReplyTemplate();
        const std::uint8_t mac[6] = {0x00, 0x04, 0x1f, 0x12, 0xab, 0x34};
        const std::uint8_t xid[4] = {0x3a, 0x7c, 0xab, 0x34};
        const std::uint8_t yours[4] = {10, 253, 0xab, 0x34};
        std::copy(std::begin(xid), std::end(xid), r.begin() + kDhcpTransactionId);
        std::copy(std::begin(mac), std::end(mac), r.begin() + kDhcpEthDestination);
        std::copy(std::begin(mac), std::end(mac), r.begin() + kDhcpClientHardware);
        std::copy(std::begin(yours), std::end(yours), r.begin() + kDhcpYourAddress);
        r[kDhcpMessageType] = type;
        return Hex(r);
    };
    // Sends one discover and waits up to 5000 ms for one reply; the returned lines hold both a
    // summary and the raw frames.
    const QStringList offer = console->Run({"dhcp-discover", "--expect", "1", "--wait", "5000"});
    ASSERT_TRUE(offer.contains("dhcp type=2 yiaddr=10.253.171.52 chaddr=00041F-12AB34"))
        << offer.join('\n').toStdString();
    EXPECT_TRUE(ReceivedFrames(offer).contains(expectedReply(2)));
    const QStringList ack = console->Run({"dhcp-request", "--expect", "1", "--wait", "5000"});
    EXPECT_TRUE(ReceivedFrames(ack).contains(expectedReply(5))) << ack.join('\n').toStdString();

    // The console is listed, in the file too.
    ASSERT_TRUE(WaitFor([&] {
        return client->Bridge().value("ps2MacList").toArray().contains(QJsonValue("00041F-12AB34"));
    }));
    QFile list(client->DataDir() + "/Ps2MacList.txt");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // One MAC per line in upper-case dashed form, with a CRLF line end.
    EXPECT_EQ(list.readAll(), QByteArray("00041F-12AB34\r\n"));

    // The gateway answers ARP; the request itself goes to the relay.
    const QStringList arp = console->Run({"arp", "10.253.0.1", "--expect", "1", "--wait", "5000"});
    EXPECT_TRUE(ReceivedFrames(arp).contains(Hex(GatewayArpReply))) << arp.join('\n').toStdString();
    auto arpAtRelay = peer.FromRelay();
    ASSERT_TRUE(arpAtRelay.has_value());
    // The ARP request reaches the relay exactly as SentFrame reports the console sent it.
    EXPECT_EQ(QString::fromLatin1(arpAtRelay->toHex()), SentFrame(arp));

    // A game frame reaches the relay as the console sent it.
    const QStringList game =
        console->Run({"game", "10.253.86.120", "0102030405060708090a", "--wait", "300"});
    auto atRelay = peer.FromRelay();
    ASSERT_TRUE(atRelay.has_value());
    EXPECT_EQ(QString::fromLatin1(atRelay->toHex()), SentFrame(game));

    // A frame of the far home comes out on the console's wire unchanged.
    auto listener = console->Start({"listen", "--wait", "5000"});
    const QByteArray far = GameFrame("00041f12ab34", "00041f56cd78", "a1a2a3a4");
    peer.Send(far);
    // Allows 10 s for a listener whose own wait is 5 s.
    ASSERT_TRUE(WaitFor([&] { return listener->state() == QProcess::NotRunning; }, 10000));
    const QStringList seen = QString::fromLatin1(listener->readAll()).split('\n');
    EXPECT_TRUE(ReceivedFrames(seen).contains(QString::fromLatin1(far.toHex())))
        << seen.join('\n').toStdString();
    EXPECT_GE(client->Bridge().value("packetsIn").toInt(), 1);

    // The bridge timer broadcasts the LAN lobby queries every 10 s.
    QByteArray s2 = QByteArray(reinterpret_cast<const char*>(LanQueryHeader.data()), 42) +
                    QByteArray(reinterpret_cast<const char*>(S2LanQuery.data()), 22);
    QByteArray ca = QByteArray(reinterpret_cast<const char*>(LanQueryHeader.data()), 42) +
                    QByteArray(reinterpret_cast<const char*>(CaLanQuery.data()), 160);
    // Listening for 12 s spans more than one 10 s period, and Run is given 20 s for the whole.
    const QStringList queries = console->Run({"listen", "--wait", "12000", "--expect", "12"}, 20000);
    const QStringList frames = ReceivedFrames(queries);
    EXPECT_TRUE(frames.contains(QString::fromLatin1(s2.toHex())));
    for (const char* port : {"7c50", "244e", "2e4e", "384e", "1652"}) {
        // The two bytes at offset 54 (12 bytes into the 160-byte body) are swapped for each of the
        // five values in turn. Each resulting query must have been seen, and every pass overwrites
        // the same two bytes.
        ca.replace(54, 2, QByteArray::fromHex(port));
        EXPECT_TRUE(frames.contains(QString::fromLatin1(ca.toHex()))) << port;
    }
}

// A console given in Ps2MacList at start is relayed at once, with no DHCP first, and its slot
// records the relay and its counters.
TEST_F(OneHome, ConsoleListedBeforeStartReachesTheRelayWithoutDhcp) {
    StartClient({"00041F-12AB34"});
    RelayPeer peer;
    ASSERT_TRUE(peer.Join(*server, "far"));
    peer.Send(GameFrame("ffffffffffff", "00041f56cd78", "f0f0"));

    // Only 300 ms and no expected reply, since only the forwarded request matters here.
    const QStringList arp = console->Run({"arp", "10.253.86.120", "--wait", "300"});
    auto arpAtRelay = peer.FromRelay();
    ASSERT_TRUE(arpAtRelay.has_value()) << QJsonDocument(client->Bridge()).toJson().toStdString();
    EXPECT_EQ(QString::fromLatin1(arpAtRelay->toHex()), SentFrame(arp));

    const QStringList game = console->Run({"game", "10.253.86.120", "c0ffee", "--wait", "300"});
    auto atRelay = peer.FromRelay();
    ASSERT_TRUE(atRelay.has_value());
    EXPECT_EQ(QString::fromLatin1(atRelay->toHex()), SentFrame(game));
    // The single slot names the relay's host and kCaRelayPort and counts the ARP separately from
    // the game frame: 1 packet and 1 ARP.
    const QJsonObject slot = client->Bridge().value("consoles").toArray().at(0).toObject();
    EXPECT_EQ(slot.value("relay").toString(), "127.0.41.1");
    EXPECT_EQ(slot.value("port").toInt(), kCaRelayPort);
    EXPECT_EQ(slot.value("packets").toInt(), 1);
    EXPECT_EQ(slot.value("arps").toInt(), 1);
}

// Without a fixture: the client runs as uid 65534 on the loopback adapter. After login, the chat
// memo must show the capture advice with the setcap command for the client binary within 15 s, and
// the UDPRQs capture must stay inactive.
TEST(CaptureRights, WithoutThemTheBridgeTimerGivesTheAdvice) {
    if (const QString why = NamespacesUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Server server("127.0.41.5");
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(test::Register(server.process(), "rex", "secret").fields.at(0), "RC:SUSS");
    Client client("rex");
    ClientSetup setup;
    setup.EndpointsText = server.EndpointsText();
    setup.SavedUsername = "rex";
    setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
    setup.AdapterName = "lo";
    setup.RunAsId = 65534; // nobody: no capture rights
    ASSERT_TRUE(client.Start(setup)) << client.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return client.Session().value("loggedIn").toBool(); }));
    EXPECT_TRUE(client.WaitText("MemoChatOutput",
                                "It appears TARN is not allowed to capture network traffic.", 15000))
        << client.Text("MemoChatOutput").toStdString();
    EXPECT_TRUE(client.Text("MemoChatOutput")
                    .contains("\"sudo setcap cap_net_raw,cap_net_admin=eip " TARN_CLIENT_BINARY "\""));
    EXPECT_FALSE(client.Bridge()
                     .value("captures")
                     .toObject()
                     .value("UDPRQs")
                     .toObject()
                     .value("active")
                     .toBool());
}

// The rights as the package grants them: a copy of tarn whose file carries
// cap_net_raw,cap_net_admin=eip, run by an ordinary user (nobody, without
// root's capabilities), opens its captures on the veth and answers a
// console's DHCP discover there; the advice stays away.
TEST_F(OneHome, WithFileCapabilitiesAnOrdinaryUserCaptures) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opens the directory to group and others for reading and traversal (0755), so that uid 65534
    // can reach and run the copy.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                      QFileDevice::ExeGroup));
    const QString tarn = dir.path() + "/tarn";
    ASSERT_TRUE(QFile::copy(TARN_CLIENT_BINARY, tarn));
    QString said;
    // When setcap cannot be applied here, the test skips with setcap's own output.
    if (!e2e::Run({"setcap", "cap_net_raw,cap_net_admin=eip", tarn}, &said))
        GTEST_SKIP() << "setcap failed here: " << said.toStdString();
    ASSERT_TRUE(e2e::Run({"getcap", tarn}, &said));
    // getcap prints the two capabilities in its own order, admin first.
    ASSERT_TRUE(said.contains("cap_net_admin,cap_net_raw=eip")) << said.toStdString();

    StartClient({}, [&](ClientSetup& setup) {
        setup.RunAsId = 65534;
        setup.Program = tarn;
    });
    // The program runs as nobody and holds exactly the file's rights.
    QFile status(QString("/proc/%1/status").arg(client->Pid()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    QMap<QByteArray, QByteArray> fields;
    // Each /proc status line is split at its first colon into a key and a whitespace-simplified
    // value.
    for (const QByteArray& line : status.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 1).simplified());
    }
    // The four ids are the real, effective, saved and filesystem uids, all 65534.
    EXPECT_EQ(fields.value("Uid"), "65534 65534 65534 65534");
    // CapEff is a hex mask; bits 12 and 13 are CAP_NET_ADMIN and CAP_NET_RAW, so exactly 0x3000 is
    // expected.
    EXPECT_EQ(fields.value("CapEff").toULongLong(nullptr, 16), (1ull << 12) | (1ull << 13));

    const QStringList offer = console->Run({"dhcp-discover", "--expect", "1", "--wait", "5000"});
    EXPECT_TRUE(offer.contains("dhcp type=2 yiaddr=10.253.171.52 chaddr=00041F-12AB34"))
        << offer.join('\n').toStdString();
    EXPECT_FALSE(client->Text("MemoChatOutput").contains("It appears TARN is not allowed"));
}

namespace {

// Two homes and the service, each in a namespace of its own:
//
//   consA --veth-- homeA (client A) --veth--+
//                                           srv (tarn-server 10.200.0.1) --veth-- the test
//   consB --veth-- homeB (client B) --veth--+
class TwoHomes : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespacesUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const QString id = Id();
        // The route to the service's address is the machine's own.
        routeLock = std::make_unique<AddressLock>("10.200.0.1-route");
        srv = std::make_unique<Namespace>("te2s" + id);
        ASSERT_TRUE(srv->ok());
        ASSERT_TRUE(srv->Exec({"ip", "addr", "add", "10.200.0.1/32", "dev", "lo"}));
        // The test reaches the service through a link of its own.
        toTest = std::make_unique<Veth>("te2t" + id, QString(), "te2u" + id, srv->name());
        ASSERT_TRUE(toTest->ok());
        // true addresses the first named end and false the far end. The route below therefore goes
        // via srv's end, 10.200.9.2.
        ASSERT_TRUE(toTest->Address(true, "10.200.9.1/24"));
        ASSERT_TRUE(toTest->Address(false, "10.200.9.2/24"));
        ASSERT_TRUE(e2e::Run({"ip", "route", "add", "10.200.0.1/32", "via", "10.200.9.2"}));
        for (int h = 0; h < 2; ++h) {
            Home& home = homes[h];
            const QString side = h == 0 ? "a" : "b";
            const QString net = QString::number(h + 1);
            home.ns = std::make_unique<Namespace>("te2h" + side + id);
            home.consoleNs = std::make_unique<Namespace>("te2k" + side + id);
            ASSERT_TRUE(home.ns->ok() && home.consoleNs->ok());
            home.uplink = std::make_unique<Veth>("te2v" + side + id, srv->name(),
                                                 "te2w" + side + id, home.ns->name());
            ASSERT_TRUE(home.uplink->ok());
            ASSERT_TRUE(home.uplink->Address(true, "10.200." + net + ".1/24"));
            ASSERT_TRUE(home.uplink->Address(false, "10.200." + net + ".2/24"));
            ASSERT_TRUE(home.ns->Exec({"ip", "route", "add", "default", "via", "10.200." + net + ".1"}));
            home.mac = h == 0 ? "00:04:1f:12:ab:34" : "00:04:1f:56:cd:78";
            home.adapter = "te2a" + side + id;
            home.lan = std::make_unique<Veth>(home.adapter, home.ns->name(), "te2c" + side + id,
                                              home.consoleNs->name(), home.mac);
            ASSERT_TRUE(home.lan->ok());
            home.console =
                std::make_unique<Console>(home.consoleNs->name(), "te2c" + side + id, home.mac);
        }
        // tarn-server runs inside srv, with no extra arguments.
        server = std::make_unique<Server>("10.200.0.1", std::vector<std::string>{},
                                          srv->name().toStdString());
        ASSERT_TRUE(server->Start()) << server->process().Output();
    }
    void TearDown() override {
        // Clients stop before the server. The host route lives in the test's own namespace, so it
        // is deleted explicitly; it does not disappear with the namespaces. The homes, the test
        // link, srv and the lock follow.
        for (Home& h : homes)
            if (h.client)
                h.client->Stop();
        server.reset();
        e2e::Run({"ip", "route", "del", "10.200.0.1/32"});
        for (Home& h : homes) {
            h.client.reset();
            h.lan.reset();
            h.uplink.reset();
            h.consoleNs.reset();
            h.ns.reset();
        }
        toTest.reset();
        srv.reset();
        routeLock.reset();
    }

    struct Home {
        std::unique_ptr<Namespace> ns, consoleNs;
        std::unique_ptr<Veth> uplink, lan;
        std::unique_ptr<Console> console;
        std::unique_ptr<Client> client;
        QString mac, adapter;
    };
    std::unique_ptr<AddressLock> routeLock;
    std::unique_ptr<Namespace> srv;
    std::unique_ptr<Veth> toTest;
    std::unique_ptr<Server> server;
    Home homes[2];
};

} // namespace

// Registers alice and bob and starts each client inside its own home namespace, then waits for
// each bridge's DHCP capture to be active.
TEST_F(TwoHomes, OneLanGameAcrossTwoClientsAndTheRelay) {
    for (int h = 0; h < 2; ++h) {
        const std::string user = h == 0 ? "alice" : "bob";
        ASSERT_EQ(test::Register(server->process(), user, "secret").fields.at(0), "RC:SUSS");
        Home& home = homes[h];
        home.client = std::make_unique<Client>(QString::fromStdString(user));
        ClientSetup setup;
        setup.Netns = home.ns->name();
        setup.EndpointsText = server->EndpointsText();
        setup.SavedUsername = QString::fromStdString(user);
        setup.PasswordHash = QString::fromStdString(test::Sha("secret"));
        setup.AdapterName = home.adapter;
        ASSERT_TRUE(home.client->Start(setup)) << home.client->Output().toStdString();
    }
    for (Home& home : homes)
        ASSERT_TRUE(WaitFor([&] {
            return home.client->Bridge()
                .value("captures").toObject()
                .value("DHCP").toObject()
                .value("active").toBool();
        })) << home.client->ErrorLog().join('\n').toStdString();

    // Both consoles take their addresses from their own bridge.
    const QStringList dhcpA = homes[0].console->Run({"dhcp-discover", "--expect", "1", "--wait", "5000"});
    const QStringList dhcpB = homes[1].console->Run({"dhcp-discover", "--expect", "1", "--wait", "5000"});
    ASSERT_TRUE(dhcpA.contains("dhcp type=2 yiaddr=10.253.171.52 chaddr=00041F-12AB34"));
    ASSERT_TRUE(dhcpB.contains("dhcp type=2 yiaddr=10.253.205.120 chaddr=00041F-56CD78"));
    for (Home& home : homes)
        ASSERT_TRUE(WaitFor([&] { return home.client->Bridge().value("ps2MacList").toArray().size() == 1; }));

    // The relay learns a home from its first frame, as consoles in a LAN
    // lobby broadcast: B speaks first, to nobody yet.
    homes[1].console->Run({"game", "10.253.255.255", "48454c4c4f", "--wait", "100"});

    // Console A's frame reaches console B byte for byte.
    auto atB = homes[1].console->Start({"listen", "--wait", "8000"});
    const QStringList fromA =
        homes[0].console->Run({"game", "10.253.205.120", "5354415254", "--wait", "200"});
    // Allows 15 s for a listener whose own wait is 8 s.
    ASSERT_TRUE(WaitFor([&] { return atB->state() == QProcess::NotRunning; }, 15000));
    EXPECT_TRUE(ReceivedFrames(QString::fromLatin1(atB->readAll()).split('\n'))
                    .contains(SentFrame(fromA)));

    // B answers A directly; the relay has learned A's console.
    auto atA = homes[0].console->Start({"listen", "--wait", "8000"});
    // --dst-mac addresses A's console directly instead of broadcasting.
    const QStringList fromB = homes[1].console->Run(
        {"game", "10.253.171.52", "414e53574552", "--dst-mac", homes[0].mac, "--wait", "200"});
    ASSERT_TRUE(WaitFor([&] { return atA->state() == QProcess::NotRunning; }, 15000));
    EXPECT_TRUE(ReceivedFrames(QString::fromLatin1(atA->readAll()).split('\n'))
                    .contains(SentFrame(fromB)));

    // Round trips: A pings, B echoes, through both bridges and the relay.
    auto echo = homes[1].console->Start({"echo", "--wait", "15000", "--expect", "100"});
    const QStringList ping = homes[0].console->Run(
        {"ping", "10.253.205.120", "--dst-mac", homes[1].mac, "--count", "100", "--interval", "10",
         "--wait", "1000"},
        30000);
    EXPECT_TRUE(WaitFor([&] { return echo->state() == QProcess::NotRunning; }, 20000));
    QString summary;
    // Keeps the last line starting "ping ", which is printed and recorded as the round_trip test
    // property.
    for (const QString& l : ping)
        if (l.startsWith("ping "))
            summary = l;
    std::printf("two homes round trip: %s\n", summary.toLatin1().constData());
    RecordProperty("round_trip", summary.toStdString());
    ASSERT_TRUE(summary.startsWith("ping sent=100 received=")) << ping.join('\n').toStdString();
    // Field 2 of the summary is "received=N", and the part after '=' is N. For example, "ping
    // sent=100 received=98 ..." gives 98, which passes the limit of at least 95.
    const int received = summary.section(' ', 2, 2).section('=', 1).toInt();
    EXPECT_GE(received, 95) << summary.toStdString();
}
