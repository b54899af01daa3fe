// The bridge module: frame templates, the game filter, forwarding and
// injection, the console table, DHCP and ARP, the bridge timer.

#include "BridgeTestSupport.h"
#include "bridge/FrameTemplates.h"
#include "bridge/SnifferModule.h"
#include "common/NetText.h"
#include "common/ServerAddresses.h"
#include "common/UdpSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarn;
using namespace tarn::test;

namespace {

// Drives the bridge module through a fake capture backend and real loopback UDP sockets. The
// fixture points the process-wide settings at a temporary data folder and the two relay addresses,
// routes the module's UI hooks into string lists, and binds relay sockets whose received datagrams
// collect in relayed. Tests push frames into a fake capture source, then use WaitFor, which
// processes events, until relayed, DhcpLog, a counter or the source's pending count shows the
// capture thread handled them. Timer tests call Timer1Timer directly instead of waiting out its
// interval. The three distinct loopback addresses let the module tell the CA relay, the S2 relay
// and a stranger apart by source address.
const QString kCaRelay = QStringLiteral("127.0.0.61");
const QString kS2Relay = QStringLiteral("127.0.0.62");
const QString kStranger = QStringLiteral("127.0.0.63");
const SNOOPMACADDRESS kConsoleA{0x00, 0x04, 0x1f, 0x12, 0xab, 0x34};
const SNOOPMACADDRESS kConsoleB{0x00, 0x04, 0x1f, 0x56, 0xcd, 0x78};

// Copies template bytes into a vector so they can be compared with, or concatenated into, built
// frames.
Bytes ToBytes(std::span<const std::uint8_t> s) {
    return Bytes(s.begin(), s.end());
}

// Builds a payload of length bytes: three leading bytes, a fixed xid at offset 4 and, when there
// is room, six fixed bytes at 236..241 followed by firstOptionValue at 242; the tests pass 1 or 3
// there.
Bytes DhcpRequest(std::uint8_t firstOptionValue, std::size_t length = 300) {
    Bytes p(length, 0);
    p[0] = 1, p[1] = 1, p[2] = 6;
    const Bytes xid = Hex("de ad be ef");
    std::copy(xid.begin(), xid.end(), p.begin() + 4);
    // 243 is the least length that holds offset 242; a 242-byte request keeps its whole tail zero,
    // which the short-request cases rely on.
    if (length >= 243) {
        const Bytes cookie = Hex("63 82 53 63 35 01");
        std::copy(cookie.begin(), cookie.end(), p.begin() + 236);
        p[242] = firstOptionValue;
    }
    return p;
}

Bytes DhcpFrame(const SNOOPMACADDRESS& mac, const Bytes& payload) {
    UdpFrameFields s;
    s.Src = mac;
    s.SrcIp = {0, 0, 0, 0};
    s.DstIp = {255, 255, 255, 255};
    s.SrcPort = 68;
    s.DstPort = 67;
    return UdpFrame(s, payload);
}

class Bridge : public ::testing::Test {
protected:
    // Settings are global, so each test sets them again before the module is built; a game traffic
    // port of 0 leaves the module's socket port to the system, and the test reads it back through
    // localPort.
    void SetUp() override {
        BridgeSettings().DataFolder = dir.path();
        BridgeSettings().GameTrafficPort = 0;
        ServerAddresses().CaServerIP = kCaRelay;
        ServerAddresses().S2ServerIP = kS2Relay;
        CaptureEnabled = true;
        backend.Devices = {{"veth0", "Test adapter", true, 0x0000FFFFu}};
        module = std::make_unique<TDataModule2>(nullptr, &backend);
        module->Hooks.AddToMacListBox = [this](const QString& t) { listBox << t; };
        module->Hooks.DataToSend = [this](const QString& t) { lobby << t; };
        module->Hooks.AddChatOutputLine = [this](const QString& t) { chat << t; };
        // Answers from the collected chat lines, so the module can see text it already printed;
        // the advice tests show each advice printed once across two ticks.
        module->Hooks.ChatOutputHolds = [this](const QString& t) { return chat.contains(t); };
        module->Hooks.AddToChatScreen = [this](const QString& t) { chat << t; };
    }
    // Resets the module before the fixture's members are destroyed, so it is gone before the
    // backend it points to and the folder it writes to.
    void TearDown() override { module.reset(); }

    // Binds a relay at `address` on the CA port; received datagrams land in
    // `relayed`.
    UdpSocket& Relay(const QString& address, quint16 port = kCaGamePort) {
        auto s = std::make_unique<UdpSocket>();
        QString error;
        EXPECT_TRUE(s->bindAddress(address, port, &error)) << error.toStdString();
        s->setReceiver([this](const QByteArray& d, const QString&, quint16) {
            relayed.emplace_back(d.begin(), d.end());
        });
        // Sockets live in relays so they stay bound for the whole test; the returned reference
        // survives vector growth because only the unique_ptr moves.
        relays.push_back(std::move(s));
        return *relays.back();
    }

    // Installs macs as the console list, builds the table, then opens the four captures on veth0;
    // an ASSERT failing here returns only from Start, not from the test.
    void Start(const QStringList& macs) {
        module->Ps2MacList = macs;
        module->InitPs2Mac();
        module->ChangeAdapter("veth0");
        ASSERT_TRUE(module->GameTraffic->Active());
        ASSERT_TRUE(module->DHCP->Active());
        ASSERT_TRUE(module->Arp->Active());
        ASSERT_TRUE(module->UDPRQs->Active());
    }
    // Reaches the fake source behind a capture to push frames and read back sent frames and the
    // applied filter; null if the handle is not a FakeCaptureSource.
    std::shared_ptr<FakeCaptureSource> Source(TCustomSnoop* c) {
        return std::dynamic_pointer_cast<FakeCaptureSource>(c->Handle());
    }

    QTemporaryDir dir;
    FakeCaptureBackend backend;
    std::unique_ptr<TDataModule2> module;
    std::vector<std::unique_ptr<UdpSocket>> relays;
    std::vector<Bytes> relayed;
    QStringList listBox, lobby, chat;
};

} // namespace

// Templates are compared as spaced hex strings so a mismatch prints the differing bytes readably.
TEST(FrameTemplates, ByteForByte) {
    EXPECT_EQ(ToHex(ToBytes(LanQueryHeader)),
              ToHex(Hex("ff ff ff ff ff ff 00 04 1f 04 00 01 08 00 45 00 00 32 ef b0 00 00 40 11 "
                        "75 10 0a fd 00 01 0a fd ff ff 0e 4a 0e 4a 00 1e 00 00")));
    EXPECT_EQ(ToHex(ToBytes(S2LanQuery)),
              ToHex(Hex("00 00 0a 00 00 00 00 00 00 00 00 00 02 1a 0a fd 00 01 4a 0e 00 00")));
    // The CA query is 49 listed bytes followed by 111 zeros, 160 bytes in all.
    EXPECT_EQ(ToHex(ToBytes(CaLanQuery)),
              ToHex(Cat({Hex("c3 81 9c 00 00 19 9a 00 01 80 94 00 7c 50 00 00 01 00 00 00 01 00 "
                             "00 00 46 00 0b 02 04 00 00 00 0a fd 00 01 00 00 00 00 4a 0e 00 00 "
                             "00 00 00 00 01"),
                         Zeros(111)})));
    EXPECT_EQ(ToHex(ToBytes(GatewayArpReply)),
              ToHex(Hex("ff ff ff ff ff ff 00 04 1f 04 00 01 08 06 00 01 08 00 06 04 00 02 00 04 "
                        "1f 04 00 01 0a fd 00 01 ff ff ff ff ff ff 0a fd ff ff")));
}

namespace {
// mac fills both the Ethernet destination and the client hardware field; counting 42 bytes of
// headers plus 236 payload bytes up to the fixed four, the type byte lands at payload offset 242,
// the same offset the request's first option uses.
Bytes GoldenDhcpReply(const std::string& mac, const std::string& xid, const std::string& yours,
                      const std::string& type) {
    return Cat({Hex(mac), Hex("ff ff ff ff ff ff 08 00"),
                Hex("45 00 01 4a b4 ce 00 00 80 11 c4 2b c0 a8 00 01 ff ff ff ff"),
                Hex("00 43 00 44 01 36 00 00"), Hex("02 01 06 00"), Hex(xid),
                Hex("00 00 00 00 00 00 00 00"), Hex(yours), Zeros(8), Hex(mac), Zeros(10),
                Zeros(64), Zeros(128), Hex("63 82 53 63"), Hex("35 01"), Hex(type),
                Hex("36 04 c0 a8 00 01 01 04 ff ff 00 00 03 04 c0 a8 00 01 06 04 c0 a8 00 01"),
                Hex("3a 04 ff ff ff ff 3b 04 ff ff ff ff 33 04 ff ff ff ff 2e 01 04"),
                Hex("0f 0b 54 41 52 4e 2d 44 48 43 50 31 00 ff 00 00")});
}
} // namespace

TEST(FrameTemplates, DhcpReplyTemplateAndItsHeaderChecksum) {
    // With all-zero arguments the golden reply is exactly the unfilled template.
    const auto reply = BuildDhcpReplyTemplate();
    EXPECT_EQ(ToHex(ToBytes(reply)),
              ToHex(GoldenDhcpReply("00 00 00 00 00 00", "00 00 00 00", "00 00 00 00", "00")));
    IP_HDR ip;
    // The IP header starts right after the 14-byte Ethernet header.
    std::memcpy(&ip, reply.data() + 14, sizeof ip);
    // The checksum computed over the copied header must equal c4 2b, the value the golden header
    // bytes carry.
    EXPECT_EQ(IPChecksum(ip), 0xc42b);
}

// With no console, or only empty lines, the filter is a single fixed ether src term without the
// game head; dashes are dropped from each MAC, empty lines skipped and consoles joined with or.
TEST_F(Bridge, GameFilterTexts) {
    const QString head = "src 10.253 and dst 10.253 and src port 3658 and dst port 3658 and (";
    struct Case {
        const char* name;
        QStringList macs;
        QString filter;
    } cases[] = {
        {"no console", {}, "ether src FFFEFF1a1a1a"},
        {"only an empty line", {""}, "ether src FFFEFF1a1a1a"},
        {"one console", {"00041F-12AB34"}, head + "ether src 00041F12AB34)"},
        {"two consoles",
         {"00041F-12AB34", "00041F-56CD78"},
         head + "ether src 00041F12AB34 or ether src 00041F56CD78)"},
        {"line without dash", {"00041F12AB34"}, head + "ether src 00041F12AB34)"},
        {"empty line between",
         {"00041F-12AB34", "", "00041F-56CD78"},
         head + "ether src 00041F12AB34 or ether src 00041F56CD78)"},
    };
    // The adapter is opened once before the loop, so each RecompileFilter must change the filter
    // of an already open capture; the last check reads what the fake source received.
    module->ChangeAdapter("veth0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module->Ps2MacList = c.macs;
        module->RecompileFilter();
        EXPECT_EQ(module->GameTraffic->Filter(), c.filter);
        ASSERT_TRUE(module->GameTraffic->Active());
        EXPECT_EQ(Source(module->GameTraffic)->filter(), c.filter);
    }
}

// Right after construction, before any adapter: both counters zero in one unseparated text, and
// the timer built with a 10000 ms interval but not running.
TEST_F(Bridge, PackStatsRightAfterStartAndPcapVersion) {
    EXPECT_EQ(module->PackStats(), "Packets In: 0Packets Out: 0");
    EXPECT_EQ(module->PcapVer(), "fake capture 1.0");
    EXPECT_EQ(module->objectName(), "DataModule2");
    EXPECT_FALSE(module->BridgeTimer->isActive());
    EXPECT_EQ(module->BridgeTimer->interval(), 10000);
}

TEST_F(Bridge, ChangeAdapterSettingsAndCaptureSwitch) {
    CaptureEnabled = false;
    // With capture switched off, choosing the adapter opens nothing on the backend.
    module->ChangeAdapter("veth0");
    EXPECT_FALSE(module->GameTraffic->Active());
    EXPECT_TRUE(backend.opened().empty());
    CaptureEnabled = true;
    Start({"00041F-12AB34"});
    // GameTraffic was opened by the recompiled filter: the second Open only
    // notes that it runs.
    EXPECT_EQ(module->GameTraffic->Error(), "Snoop Error: Already open");
    // Every capture was opened immediate and inbound only.
    for (const auto& o : backend.opened()) {
        SCOPED_TRACE(o.Source->filter().toStdString());
        EXPECT_TRUE(o.Options.Immediate);
        EXPECT_TRUE(o.Options.InboundOnly);
    }
    // The first and last opened captures differ in read timeout, 1 against 100.
    EXPECT_EQ(backend.opened().front().Options.ReadTimeOut, 1);
    EXPECT_EQ(backend.opened().back().Options.ReadTimeOut, 100);
    EXPECT_EQ(Source(module->DHCP)->filter(), "net 0.0.0.0");
    EXPECT_EQ(Source(module->Arp)->filter(), "arp and src 10.253 and dst 10.253");
    // CloseCap closes all four captures.
    module->CloseCap();
    EXPECT_FALSE(module->GameTraffic->Active() || module->UDPRQs->Active() ||
                 module->DHCP->Active() || module->Arp->Active());
}

TEST_F(Bridge, ConsoleFrameIsForwardedWholeWithoutPadding) {
    Relay(kCaRelay);
    Start({"00041F-12AB34"});
    // Default fields with 10 payload bytes give 14 + 20 + 8 + 10 = 52 bytes; the relay must get
    // these 52 and none of the 8 padding bytes.
    const Bytes frame = UdpFrame({}, Hex("01 02 03 04 05 06 07 08 09 0a"));
    ASSERT_EQ(frame.size(), 52u);
    Bytes padded = frame;
    padded.resize(60, 0xee); // Ethernet padding as the wire carries it
    Source(module->GameTraffic)->push(padded);
    ASSERT_TRUE(WaitFor([&] { return relayed.size() == 1; }));
    EXPECT_EQ(ToHex(relayed[0]), ToHex(frame));
    EXPECT_EQ(module->Consoles()->Slots[0].PacketCount.load(), 1u);
    // Forwarding to a relay counts only packets out.
    EXPECT_EQ(module->PackStats(), "Packets In: 0Packets Out: 1");
}

TEST_F(Bridge, FrameGoesToTheRelayOfItsConsoleOrOfSlotZero) {
    Relay(kCaRelay);
    Relay(kS2Relay, kS2GamePort);
    Start({"00041F-12AB34", "00041F-56CD78"});
    auto table = module->Consoles();
    // Two listed consoles give three slots; one console gives two, as the rebuild test shows.
    ASSERT_EQ(table->Slots.size(), 3u);
    // The second console was learned at 10.253.205.120 on the S2 relay.
    const std::uint8_t ipB[4] = {10, 253, 205, 120};
    std::uint32_t wireB;
    // memcpy keeps the four address bytes in wire order whatever the host byte order.
    std::memcpy(&wireB, ipB, 4);
    table->Slots[1].Ps2Ip = wireB;
    table->Slots[1].setRelay(kS2Relay, kS2GamePort);
    UdpFrameFields b;
    b.Src = kConsoleB;
    b.SrcIp = {10, 253, 205, 120};
    // This frame keeps the default source MAC, console A's, and an address no slot learned; it is
    // counted on slot 0.
    UdpFrameFields unknown;
    unknown.SrcIp = {10, 253, 9, 9};
    Source(module->GameTraffic)->push(UdpFrame(b, Hex("bb")));
    Source(module->GameTraffic)->push(UdpFrame(unknown, Hex("aa")));
    // Both relays are bound, so two received datagrams show both frames left, B's through slot 1's
    // relay setting.
    ASSERT_TRUE(WaitFor([&] { return relayed.size() == 2; }));
    EXPECT_EQ(table->Slots[1].PacketCount.load(), 1u);
    EXPECT_EQ(table->Slots[0].PacketCount.load(), 1u);
    // Each forwarded frame counts once in BridgePacketsOut whatever its slot.
    EXPECT_EQ(module->BridgePacketsOut.load(), 2u);
}

TEST_F(Bridge, ConsolesListedBeforeLoginGetTheRelayWhenItIsKnown) {
    // At start-up the relay addresses are not known yet: the slots have none,
    // and frames of the console neither leave nor count.
    ServerAddresses().CaServerIP.clear();
    Start({"00041F-12AB34"});
    // An empty CA address leaves slot 0 with no relay.
    EXPECT_EQ(module->Consoles()->Slots[0].GameServerIp(), "");
    Source(module->GameTraffic)->push(UdpFrame({}, Hex("aa")));
    // A runt frame behind it: once the capture thread takes it, the first
    // frame has been handled.
    Source(module->GameTraffic)->push(Bytes(20, 0));
    ASSERT_TRUE(WaitFor([&] { return Source(module->GameTraffic)->pending() == 0; }));
    // The relayless frame was neither sent nor counted.
    EXPECT_EQ(module->PackStats(), "Packets In: 0Packets Out: 0");

    // The login sets the addresses: slots without a relay take the CA one,
    // a slot that has one keeps it.
    Relay(kCaRelay);
    ServerAddresses().CaServerIP = kCaRelay;
    // InitPs2Mac rebuilds the table with the added console; its slot gets the S2 relay before
    // AssignMissingRelays, showing that only empty relays are filled.
    module->Ps2MacList.append("00041F-56CD78");
    module->InitPs2Mac();
    module->Consoles()->Slots[1].setRelay(kS2Relay, kS2GamePort);
    module->AssignMissingRelays();
    EXPECT_EQ(module->Consoles()->Slots[0].GameServerIp(), kCaRelay);
    EXPECT_EQ(module->Consoles()->Slots[0].GamePort(), kCaGamePort);
    EXPECT_EQ(module->Consoles()->Slots[1].GameServerIp(), kS2Relay);
    Source(module->GameTraffic)->push(UdpFrame({}, Hex("bb")));
    ASSERT_TRUE(WaitFor([&] { return relayed.size() == 1; }));
    // Frames are handled in order: the first one, sent nowhere, did not count.
    EXPECT_EQ(ToHex(relayed[0]), ToHex(UdpFrame({}, Hex("bb"))));
    EXPECT_EQ(module->Consoles()->Slots[0].PacketCount.load(), 1u);
    EXPECT_EQ(module->PackStats(), "Packets In: 0Packets Out: 1");
}

TEST_F(Bridge, RelayFramesAreInjectedOnlyFromTheTwoRelays) {
    Start({"00041F-12AB34"});
    const Bytes frame = UdpFrame({}, Hex("0102"));
    // The frame as a QByteArray, the form UdpGameUDPRead and sendTo take.
    const QByteArray datagram(reinterpret_cast<const char*>(frame.data()),
                              static_cast<qsizetype>(frame.size()));
    // Only the two relay addresses are accepted, whatever relay the slot names; 1515 bytes is the
    // longest datagram injected and 1516 is dropped.
    struct Case {
        const char* name;
        QString from;
        QByteArray data;
        bool injected;
    } cases[] = {
        {"CA relay", kCaRelay, datagram, true},
        {"S2 relay while the slot names CA", kS2Relay, datagram, true},
        {"stranger", kStranger, datagram, false},
        {"longest frame", kCaRelay, QByteArray(1515, 'x'), true},
        {"longer than a frame", kCaRelay, QByteArray(1516, 'x'), false},
    };
    auto gt = Source(module->GameTraffic);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = gt->sent().size();
        // Called directly with sender address and port as the socket would report them.
        module->UdpGameUDPRead(c.data, c.from, kCaGamePort);
        ASSERT_EQ(gt->sent().size(), before + (c.injected ? 1 : 0));
        if (c.injected) {
            EXPECT_EQ(gt->sent().back(), Bytes(c.data.begin(), c.data.end()));
        }
    }
    // Three cases were injected and counted: CA, S2 and the longest frame.
    EXPECT_EQ(module->BridgePacketsIn.load(), 3u);
    // A failed send is not counted.
    gt->setSendFails(true);
    module->UdpGameUDPRead(datagram, kCaRelay, kCaGamePort);
    EXPECT_EQ(module->BridgePacketsIn.load(), 3u);
    gt->setSendFails(false);

    // Through the real socket: the relay's datagram arrives on the main
    // thread and is injected; a stranger's is not.
    UdpSocket& relay = Relay(kCaRelay);
    UdpSocket& stranger = Relay(kStranger);
    // The port the module's own socket got, since GameTrafficPort is 0.
    const quint16 port = module->UdpGame->localPort();
    ASSERT_TRUE(stranger.sendTo("127.0.0.1", port, datagram));
    // The stranger sends first; the count staying at 4 after one more processEvents shows its
    // datagram was not injected.
    ASSERT_TRUE(relay.sendTo("127.0.0.1", port, datagram));
    ASSERT_TRUE(WaitFor([&] { return module->BridgePacketsIn.load() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(module->BridgePacketsIn.load(), 4u);
}

TEST_F(Bridge, TableRebuildKeepsLearnedDataOfKeptConsoles) {
    // No adapter or Start is needed to build the table.
    module->Ps2MacList = {"00041F-12AB34"};
    module->InitPs2Mac();
    auto first = module->Consoles();
    EXPECT_EQ(first->Slots.size(), 2u);
    // New slots take the CA relay and port set in SetUp.
    EXPECT_EQ(first->Slots[0].GameServerIp(), kCaRelay);
    EXPECT_EQ(first->Slots[0].GamePort(), kCaGamePort);
    EXPECT_EQ(first->Slots[0].PS2MAC, kConsoleA);
    // Learned fields are set so the rebuild can be checked to carry them over.
    first->Slots[0].setRelay(kS2Relay, kS2GamePort);
    first->Slots[0].PacketCount = 7;
    first->Slots[0].ArpCount = 3;
    first->Slots[0].Ps2Ip = 0x1234;
    first->Slots[0].Game = "RANKED";

    ASSERT_TRUE(module->AddPs2Mac("00041F-56CD78"));
    // A MAC already listed is refused, compared without regard to case.
    EXPECT_FALSE(module->AddPs2Mac("00041f-56cd78")); // case is ignored
    auto second = module->Consoles();
    ASSERT_EQ(second->Slots.size(), 3u);
    EXPECT_EQ(second->Slots[0].GameServerIp(), kS2Relay);
    EXPECT_EQ(second->Slots[0].GamePort(), kS2GamePort);
    EXPECT_EQ(second->Slots[0].PacketCount.load(), 7u);
    EXPECT_EQ(second->Slots[0].ArpCount.load(), 3u);
    EXPECT_EQ(second->Slots[0].Ps2Ip.load(), 0x1234u);
    EXPECT_EQ(second->Slots[0].Game, "RANKED");
    EXPECT_EQ(second->Slots[1].GameServerIp(), kCaRelay);
    EXPECT_EQ(second->Slots[1].PacketCount.load(), 0u);
    // The old table stays whole for a reader that still holds it.
    EXPECT_EQ(first->Slots.size(), 2u);
    EXPECT_EQ(module->Ps2MacStrings(), QStringList({"00041F-12AB34", "00041F-56CD78"}));

    // Removed and added again: neither counters nor relay survive.
    ASSERT_TRUE(module->RemovePs2Mac("00041f-12ab34"));
    EXPECT_FALSE(module->RemovePs2Mac("00041F-12AB34"));
    ASSERT_TRUE(module->AddPs2Mac("00041F-12AB34"));
    auto third = module->Consoles();
    // The re-added console goes to the end of the list, slot 1, with fresh counters and the
    // default CA relay.
    EXPECT_EQ(module->Ps2MacSlot(kConsoleA), 1);
    EXPECT_EQ(third->Slots[1].PacketCount.load(), 0u);
    EXPECT_EQ(third->Slots[1].GameServerIp(), kCaRelay);
    EXPECT_EQ(third->Slots[1].GamePort(), kCaGamePort);

    QFile file(dir.filePath("Ps2MacList.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The list is written to the data folder in list order, each MAC ended with CR LF.
    EXPECT_EQ(file.readAll(), QByteArray("00041F-56CD78\r\n00041F-12AB34\r\n"));
    file.close();
    // A new module loads the list from the file.
    module.reset();
    // The new module reads the list back from the data folder set in SetUp.
    module = std::make_unique<TDataModule2>(nullptr, &backend);
    EXPECT_EQ(module->Ps2MacList, QStringList({"00041F-56CD78", "00041F-12AB34"}));
}

TEST_F(Bridge, DhcpOffersAcksAndPairsPrefixConsoles) {
    // No console is listed; the request below is still answered and its console added.
    Start({});
    auto dhcp = Source(module->DHCP);
    // First option value 1 gets a reply whose type byte is 02.
    dhcp->push(DhcpFrame(kConsoleA, DhcpRequest(1)));
    ASSERT_TRUE(WaitFor([&] { return module->DhcpLog.size() == 1; }));
    ASSERT_EQ(dhcp->sent().size(), 1u);
    EXPECT_EQ(ToHex(dhcp->sent()[0]),
              ToHex(GoldenDhcpReply("00 04 1f 12 ab 34", "de ad be ef", "0a fd ab 34", "02")));
    EXPECT_EQ(module->DhcpLog.at(0), "Dhcp Assigned To 00041F-12AB34 IP Assign 10.253.171.52");
    // An answered console is added to the list, the list box and the game filter.
    EXPECT_EQ(module->Ps2MacList, QStringList{"00041F-12AB34"});
    EXPECT_EQ(listBox, QStringList{"00041F-12AB34"});
    EXPECT_EQ(Source(module->GameTraffic)->filter(),
              "src 10.253 and dst 10.253 and src port 3658 and dst port 3658 and (ether src "
              "00041F12AB34)");

    // A request (first option 3) gets an acknowledgement with the same
    // address; the console is not added twice.
    dhcp->push(DhcpFrame(kConsoleA, DhcpRequest(3)));
    ASSERT_TRUE(WaitFor([&] { return module->DhcpLog.size() == 2; }));
    ASSERT_EQ(dhcp->sent().size(), 2u);
    EXPECT_EQ(dhcp->sent()[1][kDhcpMessageType], 0x05);
    EXPECT_EQ(ToBytes(std::span(dhcp->sent()[1]).subspan(kDhcpYourAddress, 4)), Hex("0a fd ab 34"));
    EXPECT_EQ(module->Ps2MacList.size(), 1);
    EXPECT_EQ(listBox.size(), 1);
}

TEST_F(Bridge, DhcpEligibilityAndShortRequests) {
    // pairedOther, sameTail and console A all end in ab 34, so every answered case below is given
    // 10.253.171.52.
    const SNOOPMACADDRESS pairedOther{0x02, 0x11, 0x22, 0x33, 0xab, 0x34};
    const SNOOPMACADDRESS stranger{0x02, 0x99, 0x88, 0x77, 0x66, 0x55};
    const SNOOPMACADDRESS sameTail{0x00, 0x13, 0x15, 0x00, 0xab, 0x34};
    // Only pairedOther is listed.
    Start({"021122-33AB34"});
    auto dhcp = Source(module->DHCP);
    // An unlisted MAC with an unknown prefix gets only a log line, a listed MAC is answered
    // whatever its prefix, the 001315 prefix is answered and added, and payloads of 242 bytes or
    // fewer get neither answer nor log.
    struct Case {
        const char* name;
        SNOOPMACADDRESS mac;
        Bytes payload;
        bool answered;
        QString log;
    } cases[] = {
        {"unknown prefix, not paired", stranger, DhcpRequest(1), false,
         "IP Not Assign To 029988-776655"},
        {"paired, unknown prefix", pairedOther, DhcpRequest(1), true,
         "Dhcp Assigned To 021122-33AB34 IP Assign 10.253.171.52"},
        {"other console prefix, same last bytes", sameTail, DhcpRequest(3), true,
         "Dhcp Assigned To 001315-00AB34 IP Assign 10.253.171.52"},
        {"242 payload bytes", kConsoleB, DhcpRequest(1, 242), false, ""},
        {"8 payload bytes", kConsoleB, DhcpRequest(1, 8), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sentBefore = dhcp->sent().size();
        const auto logBefore = module->DhcpLog.size();
        dhcp->push(DhcpFrame(c.mac, c.payload));
        if (c.log.isEmpty()) {
            // Nothing to wait for: push a marker request behind it.
            dhcp->push(DhcpFrame(stranger, DhcpRequest(1)));
            ASSERT_TRUE(WaitFor([&] { return module->DhcpLog.size() == logBefore + 1; }));
            EXPECT_EQ(module->DhcpLog.last(), "IP Not Assign To 029988-776655");
            EXPECT_EQ(dhcp->sent().size(), sentBefore);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return module->DhcpLog.size() == logBefore + 1; }));
        EXPECT_EQ(module->DhcpLog.last(), c.log);
        ASSERT_EQ(dhcp->sent().size(), sentBefore + (c.answered ? 1 : 0));
        if (c.answered) {
            EXPECT_EQ(ToBytes(std::span(dhcp->sent().back()).subspan(kDhcpYourAddress, 4)),
                      Hex("0a fd ab 34"));
        }
    }
    // The 001315 console was appended; console B's short requests added nothing.
    EXPECT_EQ(module->Ps2MacList, QStringList({"021122-33AB34", "001315-00AB34"}));
}

TEST_F(Bridge, ArpGatewayReplyAndForwarding) {
    Relay(kCaRelay);
    Start({"00041F-12AB34"});
    auto arp = Source(module->Arp);
    auto rq = Source(module->UDPRQs);
    const Bytes forGateway = ArpFrame(kConsoleA, 1, {10, 253, 171, 52}, {10, 253, 0, 1});
    const Bytes forNeighbour = ArpFrame(kConsoleA, 1, {10, 253, 171, 52}, {10, 253, 5, 6});
    const Bytes reply = ArpFrame(kConsoleA, 2, {10, 253, 171, 52}, {10, 253, 5, 6});
    const Bytes unpaired = ArpFrame(kConsoleB, 1, {10, 253, 205, 120}, {10, 253, 0, 1});
    Bytes padded = forNeighbour;
    padded.resize(60, 0); // the relay gets the 42 bytes without padding
    for (const Bytes& f : {forGateway, padded, reply, unpaired})
        arp->push(f);
    // Only three frames reach the relay: console B's request is dropped, while the gateway request
    // is relayed as well as answered.
    ASSERT_TRUE(WaitFor([&] { return relayed.size() == 3; }));
    EXPECT_EQ(relayed[0], forGateway);
    EXPECT_EQ(relayed[1], forNeighbour);
    EXPECT_EQ(relayed[2], reply);
    // Waiting until all four frames were taken makes the count of gateway replies final.
    ASSERT_TRUE(WaitFor([&] { return arp->pending() == 0; }));
    ASSERT_EQ(rq->sent().size(), 1u);
    // Only the gateway request is answered, with the fixed template, sent on the UDPRQs capture.
    EXPECT_EQ(rq->sent()[0], ToBytes(GatewayArpReply));
    // ArpCount counts console A's three relayed frames; ARP frames do not count in
    // BridgePacketsOut.
    EXPECT_EQ(module->Consoles()->Slots[0].ArpCount.load(), 3u);
    EXPECT_EQ(module->BridgePacketsOut.load(), 0u);
}

TEST_F(Bridge, TimerAgesTheGameNameAndBroadcastsLobbyQueries) {
    Start({});
    module->GameStats.GameName = "RANKED GAME";
    // From age 0, seven ticks clear the name and send exactly one lobby line.
    module->GameNameAge = 0;
    for (int tick = 1; tick <= 7; ++tick)
        module->Timer1Timer(module->BridgeTimer);
    EXPECT_EQ(lobby, QStringList{QString(QChar(0x000C))});
    EXPECT_TRUE(module->GameStats.GameName.isEmpty());

    const auto sent = Source(module->UDPRQs)->sent();
    // Each tick sends six query frames: one S2 query, then five CA ones.
    ASSERT_EQ(sent.size(), 7u * 6u);
    EXPECT_EQ(sent[0], Cat({ToBytes(LanQueryHeader), ToBytes(S2LanQuery)}));
    const char* patched[] = {"7c 50", "24 4e", "2e 4e", "38 4e", "16 52"};
    for (int i = 0; i < 5; ++i) {
        Bytes expect = Cat({ToBytes(LanQueryHeader), ToBytes(CaLanQuery)});
        const Bytes p = Hex(patched[i]);
        // Offsets 54 and 55 lie 12 bytes into the CA query behind the 42-byte header; the five
        // frames carry different values there, the first equal to the template's own.
        expect[54] = p[0], expect[55] = p[1];
        EXPECT_EQ(sent[1 + i], expect) << i;
    }
}

TEST_F(Bridge, TimerReopensStoppedCapturesAndReportsMissingAdapters) {
    Start({});
    // A failed read stops the capture; the next tick opens it again.
    Source(module->Arp)->failNextRead();
    ASSERT_TRUE(WaitFor([&] { return !module->Arp->Active(); }));
    module->Timer1Timer(module->BridgeTimer);
    EXPECT_TRUE(module->Arp->Active());

    // No adapter chosen, and the options dialog cannot choose one either.
    int prompts = 0;
    module->Hooks.UiChangeAdapterToSelect = [&] { ++prompts; };
    module->ChangeAdapter("no-such-nic");
    module->Timer1Timer(module->BridgeTimer);
    module->Timer1Timer(module->BridgeTimer);
    // Two ticks prompt once; chat holds five lines, of which the first four are checked.
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(chat.size(), 5);
    EXPECT_EQ(chat[0], "");
    EXPECT_EQ(chat[1], "You do not have your Network adapter selected. Go to Options then Client "
                       "Settings and select your Ethernet adapter.");
    EXPECT_EQ(chat[2], " ");
    EXPECT_TRUE(chat[3].endsWith("\"/setup pcsx2\" this would fetch the addapter you have set in "
                                 "dev9 configuration."));
}

TEST(BridgeNoDriver, TimerAdvisesStartingTheCaptureDriverOnce) {
    FakeCaptureBackend backend; // no devices at all
    TDataModule2 module(nullptr, &backend);
    QStringList chat;
    module.Hooks.AddChatOutputLine = [&](const QString& t) { chat << t; };
    module.Hooks.ChatOutputHolds = [&](const QString& t) { return chat.contains(t); };
    // Two ticks leave exactly the advice and one empty line; the second tick adds nothing because
    // ChatOutputHolds finds the advice already shown.
    module.Timer1Timer(module.BridgeTimer);
    module.Timer1Timer(module.BridgeTimer);
    ASSERT_EQ(chat.size(), 2);
    EXPECT_EQ(chat[0], CaptureRightsAdvice(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(chat[1], "");
}

TEST(BridgeNoDriver, AdviceNamesTheRightsAndTheCommand) {
    EXPECT_EQ(CaptureRightsAdvice("/usr/bin/tarn"),
              "It appears TARN is not allowed to capture network traffic. Capture needs the "
              "rights cap_net_raw and cap_net_admin, which the command \"sudo setcap "
              "cap_net_raw,cap_net_admin=eip /usr/bin/tarn\" grants (start TARN again "
              "afterwards). Do you want TARN to try to grant them for you? If so type in without "
              "quotes \"/start npf\"");
    // A path with a blank is single-quoted inside the command.
    EXPECT_TRUE(CaptureRightsAdvice("/home/a b/tarn")
                    .contains("\"sudo setcap cap_net_raw,cap_net_admin=eip '/home/a b/tarn'\""));
}

TEST(BridgeNoRights, TimerAdvisesWhenNoDeviceCanBeOpened) {
    // Devices are listed, and an adapter is even chosen, but capture rights
    // are missing: every open is refused. That is the driver advice's case.
    FakeCaptureBackend backend;
    backend.Devices = {{"veth0", "Test adapter", true, 0x0000FFFFu}};
    backend.RightsDenied = true;
    // CaptureEnabled is global and no fixture sets it here.
    CaptureEnabled = true;
    TDataModule2 module(nullptr, &backend);
    QStringList chat;
    module.Hooks.AddChatOutputLine = [&](const QString& t) { chat << t; };
    module.Hooks.ChatOutputHolds = [&](const QString& t) { return chat.contains(t); };
    module.InitPs2Mac();
    module.ChangeAdapter("veth0");
    EXPECT_FALSE(module.UDPRQs->Active());
    // The adapter stays chosen though every open failed, which is the case the timer answers with
    // the rights advice.
    EXPECT_EQ(module.UDPRQs->AdapterIndex(), 0);
    module.Timer1Timer(module.BridgeTimer);
    module.Timer1Timer(module.BridgeTimer);
    ASSERT_EQ(chat.size(), 2);
    EXPECT_TRUE(chat[0].startsWith("It appears TARN is not allowed to capture network traffic."));
    EXPECT_EQ(chat[1], "");

    // With the rights granted the timer opens the captures and says nothing.
    backend.RightsDenied = false;
    chat.clear();
    module.Timer1Timer(module.BridgeTimer);
    EXPECT_TRUE(module.UDPRQs->Active());
    EXPECT_TRUE(chat.isEmpty());
}

TEST_F(Bridge, SnifferStateLines) {
    Start({});
    module->Arp->Close();
    module->SnifferState();
    // One line per capture, Arp first, then an empty line; the closed Arp capture reports Not
    // Active.
    EXPECT_EQ(chat, QStringList({"Arp Not Active", "Dhcp active!!!!!!", "Game Sniffer active!!!!!!",
                                 "Game Fetcher active!!!!!!", ""}));
}

// Run under the thread sanitizer: the main thread rebuilds the console table
// and rewrites slots while the capture thread forwards frames from it.
TEST_F(Bridge, TableRebuildWhileFramesFlow) {
    Relay(kCaRelay);
    Relay(kS2Relay, kS2GamePort);
    Start({"00041F-12AB34", "00041F-56CD78"});
    auto gt = Source(module->GameTraffic);
    const Bytes frame = UdpFrame({}, Hex("01 02 03 04"));
    constexpr std::uint32_t kFrames = 2000;
    const QDeadlineTimer deadline(20000);
    std::thread feeder([&] {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            // The feeder keeps about 64 frames pending at most; the shared deadline bounds both
            // loops if forwarding stalls.
            while (gt->pending() > 64 && !deadline.hasExpired())
                std::this_thread::yield();
            gt->push(frame);
        }
    });
    // Rebuild and rewrite slots until every frame has been forwarded.
    for (int i = 0; module->BridgePacketsOut.load() < kFrames && !deadline.hasExpired(); ++i) {
        // Alternating list length and order moves both consoles to other slots on every rebuild,
        // while slot 0's relay and a slot's Ps2Ip are rewritten.
        module->Ps2MacList = (i % 2)
                                 ? QStringList{"00041F-12AB34", "00041F-56CD78"}
                                 : QStringList{"00041F-56CD78", "00041F-12AB34", "02AA00-000001"};
        module->InitPs2Mac();
        auto t = module->Consoles();
        t->Slots[0].setRelay(i % 3 ? kCaRelay : kS2Relay, i % 3 ? kCaGamePort : kS2GamePort);
        std::uint32_t ip;
        const std::uint8_t b[4] = {10, 253, 171, 52};
        std::memcpy(&ip, b, 4);
        t->Slots[static_cast<std::size_t>(i % 2)].Ps2Ip = ip;
        // Lets the relay sockets read their datagrams between rebuilds.
        QCoreApplication::processEvents();
    }
    feeder.join();
    // Every frame was forwarded and counted exactly once despite the rebuilds.
    EXPECT_EQ(module->BridgePacketsOut.load(), kFrames);
}
