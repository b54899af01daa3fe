// Console detection and pairing: the room entries, the LAN lobby request
// handler (address advice, welcome, pairing and hint rooms, learning the
// console's address and relay, the game name) and pairing by code. Frames
// are fed to the UDPRQs capture as a console sends them.

#include "BridgeTestSupport.h"
#include "bridge/SnifferModule.h"
#include "bridge/WelcomeRooms.h"
#include "common/ErrorLog.h"
#include "common/ServerAddresses.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace tarn;
using namespace tarn::test;

namespace {

// The two relay addresses installed as server addresses; a console's slot starts on the CA relay,
// and the tests check which one GameServerIp reports after each kind of request.
const QString kCaRelay = QStringLiteral("127.0.0.84");
const QString kS2Relay = QStringLiteral("127.0.0.85");
// kConsoleText is kConsole in the list's text form, which is how Ps2MacList and PairCodes name a
// console; kOther's text form is "00041F-56CD78".
const SNOOPMACADDRESS kConsole{0x00, 0x04, 0x1f, 0x12, 0xab, 0x34};
const SNOOPMACADDRESS kOther{0x00, 0x04, 0x1f, 0x56, 0xcd, 0x78};
const QString kConsoleText = QStringLiteral("00041F-12AB34");

// The room entries, written out from their byte listing.
const std::string kS2Head =
    "00 00 92 01 00 00 00 00 00 00 00 00 02 1b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 0a fd 00 01 0d 00 02 00 04 00 00 00 00 00 00 00 00 00 "
    "00 00 01 00 00 00 4a 0e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 02 00 00 00";
// The S2 head is 90 bytes (three rows of 30), so the 25-byte name field starts at offset 90, where
// Announcement also puts its name; the 67-byte tail ends the entry at 182 before S2Entry pads it.
const std::string kS2Tail =
    "00 64 6f 6d 00 56 49 47 49 4c 41 4e 43 45 00 54 48 45 20 4d 49 58 45 52 00 46 4f 58 48 55 "
    "4e 54 00 53 55 4a 4f 00 45 44 0b 05 00 04 00 00 00 02 06 48 07 0c 34 48 49 00 00 00 00 00 "
    "00 00 00 d8 46 27";
// Laid out by CaEntry: 40 bytes, then zeros to 108.
const std::string kCaHead =
    "c3 81 d8 01 00 1a d6 01 01 80 a0 00 01 00 00 00 7c 50 00 00 01 00 00 00 24 00 00 00 46 00 "
    "0b 02 01 00 00 00 09 00 00 00"; // then zeros up to 108
// This piece is 25 bytes, ending at 133; zeros fill 133..171.
const std::string kCaHead108 = "06 00 00 00 0a fd 00 01 00 00 00 00 4a 0e 79 88 01 00 00 00 "
                               "00 00 00 00 01"; // 108..132, then zeros up to 172
// Each later piece likewise ends where CaEntry's next Zeros call begins: 172+4=176, 210+1=211,
// 224+4=228.
const std::string kCaHead172 = "02 80 2c 01";    // then zeros up to 210
const std::string kCaHead210 = "02";             // then zeros up to 224
const std::string kCaHead224 = "07 65 fc 78";    // then zeros up to 264
// These 8 bytes end the head at 272, so in CaEntry the name field occupies 272..296 and the
// 52-byte tail ends at 349 before padding.
const std::string kCaHead264 = "01 00 00 00 02 00 00 00";
const std::string kCaTail =
    "00 34 01 00 00 00 00 20 6f 70 00 00 00 00 00 2f ed ff 01 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 38 00 00 00 00 00 00 00 64 0b 06 7f 07";

// resize both pads with zeros and truncates, so a 25-character name fills the field with no zero
// after it, and a longer one loses its tail.
Bytes Name25(const std::string& ascii) {
    Bytes b(ascii.begin(), ascii.end());
    b.resize(25, 0);
    return b;
}

// Padded to 414 bytes; with the 42 bytes of Ethernet, IPv4 and UDP headers that Reply adds, a
// reply frame is 456 bytes, which UnpairedConsoleIsShownItsCodeEveryTime checks.
Bytes S2Entry(const std::string& name) {
    Bytes e = Cat({Hex(kS2Head), Name25(name), Hex(kS2Tail)});
    e.resize(414, 0);
    return e;
}

// `echo` overwrites bytes 16 and 17 of the head, which hold 7c 50 as listed, so the default leaves
// the entry as listed; the pairing tests pass the request's bytes 12 and 13, which the replies
// carry there.
Bytes CaEntry(const std::string& name, const std::string& echo = "7c 50") {
    // Each Zeros count is the next offset minus where the previous piece ended, so every listed
    // piece lands at the offset its constant is named after.
    Bytes head = Cat({Hex(kCaHead), Zeros(108 - 40), Hex(kCaHead108), Zeros(172 - 133),
                      Hex(kCaHead172), Zeros(210 - 176), Hex(kCaHead210), Zeros(224 - 211),
                      Hex(kCaHead224), Zeros(264 - 228), Hex(kCaHead264)});
    const Bytes e = Hex(echo);
    head[16] = e[0], head[17] = e[1];
    Bytes entry = Cat({head, Name25(name), Hex(kCaTail)});
    // 476 bytes, giving 518-byte reply frames once the 42 header bytes are added.
    entry.resize(476, 0);
    return entry;
}

// The IPv4 header checksum, computed here over the bytes (not with the
// bridge's function).
std::uint16_t Checksum(const Bytes& header) {
    // Sums big-endian 16-bit words, skipping the word at offset 10 (the checksum field itself), so
    // it gives the same result whether that field is zero or already filled; an odd last byte
    // would be ignored, but the 20-byte header has none.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < header.size(); i += 2)
        if (i != 10)
            sum += (header[i] << 8) | header[i + 1];
    // Folds carries back into the low 16 bits until none are left; the ones' complement of that is
    // the checksum.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// The reply the bridge sends to a request made by UdpFrame: to the console,
// from 10.253.0.1 with the reply MAC, the request's IPv4 fields otherwise,
// the ports unchanged, no UDP checksum.
Bytes Reply(const SNOOPMACADDRESS& console, std::array<std::uint8_t, 4> consoleIp,
            const Bytes& entry) {
    // 20 bytes of IPv4 header plus 8 of UDP plus the entry: 442 for a 414-byte S2 entry.
    const std::size_t ipLength = 28 + entry.size();
    // Version 4 with a 5-word header, total length big-endian, identification 0x1234, no
    // fragmentation, TTL 64, protocol 17 (UDP), checksum zero until computed, source 10.253.0.1.
    Bytes ip = {0x45,
                0x00,
                std::uint8_t(ipLength >> 8),
                std::uint8_t(ipLength),
                0x12,
                0x34,
                0,
                0,
                64,
                17,
                0,
                0,
                10,
                253,
                0,
                1};
    // Destination is the console's address, completing the 20-byte header that Checksum runs over.
    ip.insert(ip.end(), consoleIp.begin(), consoleIp.end());
    const std::uint16_t sum = Checksum(ip);
    ip[10] = std::uint8_t(sum >> 8), ip[11] = std::uint8_t(sum);
    const std::size_t udpLength = 8 + entry.size();
    // Destination MAC is the console; the next six bytes are the source MAC and 08 00 is the IPv4
    // ethertype. Both ports are 0x0e4a = 3658, the port in the GameTraffic filter, and the UDP
    // checksum is left at zero.
    return Cat({Bytes(console.begin(), console.end()), Hex("00 04 1f 04 ff ff 08 00"), ip,
                Hex("0e 4a 0e 4a"), Bytes{std::uint8_t(udpLength >> 8), std::uint8_t(udpLength)},
                Hex("00 00"), entry});
}

// An S2 lobby request: 18 bytes with 0x06 at offset 2 and 0x13 at 13.
// OtherAndShortPayloadsAreOnlyCheckedForTheirAddress shows that 17 or 19 bytes, or a different
// byte 13, get no answer.
Bytes S2Request() {
    Bytes p(18, 0);
    p[2] = 0x06, p[13] = 0x13;
    return p;
}

// A CA request: 160 bytes starting c3 81; b12 and b13 are free and come back at bytes 16 and 17 of
// every reply entry.
Bytes CaRequest(std::uint8_t b12 = 0x24, std::uint8_t b13 = 0x4e) {
    Bytes p(160, 0);
    p[0] = 0xc3, p[1] = 0x81, p[12] = b12, p[13] = b13;
    return p;
}

// A 414-byte payload with the room number at offset 46 and the name at 90. It has no terminator of
// its own beyond the zero fill, so a 33-letter name leaves no zero within the 33 bytes the handler
// looks at. Without the 92 01 header the name is still taken, but the relay is not changed.
Bytes Announcement(std::uint8_t room, const std::string& name, bool header = true) {
    Bytes p(414, 0);
    if (header)
        p[2] = 0x92, p[3] = 0x01;
    p[46] = room;
    std::copy(name.begin(), name.end(), p.begin() + 90);
    return p;
}

// A console's lobby frame: from `ip` to `dst` (LAN broadcast by default).
Bytes LobbyFrame(const Bytes& payload, std::array<std::uint8_t, 4> ip = {10, 253, 171, 52},
                 std::array<std::uint8_t, 4> dst = {10, 253, 255, 255},
                 const SNOOPMACADDRESS& mac = kConsole) {
    UdpFrameFields f;
    f.Src = mac;
    f.SrcIp = ip;
    f.DstIp = dst;
    return UdpFrame(f, payload);
}

// Reads at most 25 bytes from nameOffset, stopping at the first zero. Callers pass either an entry
// or a reply frame with its first 42 bytes dropped, so the offsets are entry-relative.
std::string Text(const Bytes& entry, std::size_t nameOffset) {
    std::string s;
    for (std::size_t i = nameOffset; i < nameOffset + 25 && entry[i]; ++i)
        s += static_cast<char>(entry[i]);
    return s;
}

// A fixture that builds the module over a fake capture backend with one adapter, points the data
// folder at a temporary directory and collects the list-box and chat lines the module emits.
class Pairing : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and server addresses are set before the module is made, so the module sees them
        // from the start.
        BridgeSettings().DataFolder = dir.path();
        BridgeSettings().GameTrafficPort = 0;
        ServerAddresses().CaServerIP = kCaRelay;
        ServerAddresses().S2ServerIP = kS2Relay;
        CaptureEnabled = true;
        ErrorLog().clear();
        backend.Devices = {{"veth0", "Test adapter", true, 0x0000FFFFu}};
        module = std::make_unique<TDataModule2>(nullptr, &backend);
        module->Hooks.AddToMacListBox = [this](const QString& t) { listBox << t; };
        module->Hooks.AddChatOutputLine = [this](const QString& t) { chat << t; };
        // The module asks through this hook whether a text is already in the chat; the failure
        // test makes it throw to reach the handler's error path.
        module->Hooks.ChatOutputHolds = [this](const QString& t) { return chat.contains(t); };
        module->seedPairCodes(11);
    }
    // Members are destroyed in reverse order, so chat and listBox would go before module.
    // Resetting module first keeps its capture thread's hooks from writing into destroyed lists.
    void TearDown() override { module.reset(); }

    // Wraps the real UDPRQs handler so each frame it finishes raises `handled`; the counting
    // happens after the handler returns, so by then its answers are in the fake source. Without
    // loggedIn the welcome rooms are never stored, and BeforeTheFirstLoginNothingIsSentOrLearned
    // shows nothing is sent then.
    void Start(const QStringList& macs, bool loggedIn = true) {
        module->Ps2MacList = macs;
        module->InitPs2Mac();
        // Counts the frames that reach the handler.
        module->UDPRQs->OnCaptureUDPData = [this](TCustomSnoop* s, const pcap_pkthdr* h,
                                                  ETHERNET_HDR* e, IP_HDR* i, UDP_HDR* u,
                                                  const std::uint8_t* d, int n) {
            module->UDPRQsCaptureUDPData(s, h, e, i, u, d, n);
            ++handled;
        };
        module->ChangeAdapter("veth0");
        ASSERT_TRUE(module->UDPRQs->Active());
        if (loggedIn)
            module->StoreWelcomeRooms("Welcome rex!");
    }
    // The fake source behind UDPRQs; the cast yields null if the handle is of another kind.
    std::shared_ptr<FakeCaptureSource> Rq() {
        return std::dynamic_pointer_cast<FakeCaptureSource>(module->UDPRQs->Handle());
    }
    // Feeds one frame and returns the frames sent in answer. Once the
    // handler has run for it (or, for a frame the component drops, for a
    // harmless frame behind it), the answers are all there.
    std::vector<Bytes> Feed(const Bytes& frame, bool reachesHandler = true) {
        // Only the frames sent after this point are returned, so earlier answers don't count.
        auto rq = Rq();
        const std::size_t before = rq->sent().size();
        const int handledBefore = handled;
        rq->push(frame);
        // A dropped frame never raises the count, so a one-byte payload from the right address is
        // pushed behind it. Frames are handled in order, so once that one is counted the dropped
        // frame is passed, and it adds no answers or advice of its own.
        if (!reachesHandler)
            rq->push(LobbyFrame(Hex("00")));
        EXPECT_TRUE(WaitFor([&] { return handled == handledBefore + 1; }));
        const auto sent = rq->sent();
        return std::vector<Bytes>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end());
    }
    // PairCodes lines read "MAC=code"; an empty result means the console was never given a code.
    QString CodeOf(const QString& mac) const {
        for (const QString& l : module->PairCodes)
            if (l.startsWith(mac + "="))
                return l.mid(mac.size() + 1);
        return {};
    }

    QTemporaryDir dir;
    FakeCaptureBackend backend;
    std::unique_ptr<TDataModule2> module;
    QStringList listBox, chat;
    int handled = 0;
};

} // namespace

// Compares the bridge's entries with the ones built here from the listing, and checks that the
// name field sits at the bridge's offsets.
TEST(WelcomeRooms, EntriesByteForByte) {
    const S2RoomEntry s2 = s2WelcomeRoom("Welcome rex!");
    EXPECT_EQ(ToHex(Bytes(s2.begin(), s2.end())), ToHex(S2Entry("Welcome rex!")));
    const CaRoomEntry ca = WelcomeRoom("Welcome rex!");
    EXPECT_EQ(ToHex(Bytes(ca.begin(), ca.end())), ToHex(CaEntry("Welcome rex!")));
    // The name field is all there is between head and tail.
    EXPECT_EQ(Text(Bytes(s2.begin(), s2.end()), kS2RoomNameOffset), "Welcome rex!");
    EXPECT_EQ(Text(Bytes(ca.begin(), ca.end()), kCaRoomNameOffset), "Welcome rex!");
}

// Each case's text must give the same 25-byte field from RoomNameField and inside both kinds of
// entry.
TEST(WelcomeRooms, NameTextsAreSevenBitAndAtMostTwentyFiveCharacters) {
    struct Case {
        const char* name;
        QString text;
        std::string field;
    } cases[] = {
        {"empty", "", ""},
        {"hint with two non-ASCII characters", QStringLiteral("\u00C2\u00C2Invaid Netmask"),
         "??Invaid Netmask"},
        {"one non-ASCII", QStringLiteral("\u00C2Check TARN Chat"), "?Check TARN Chat"},
        {"longest user name", "Welcome abcdefghijklmnop!", "Welcome abcdefghijklmnop!"},
        {"longer text is cut", "Welcome abcdefghijklmnopq!", "Welcome abcdefghijklmnopq"},
        {"character outside the basic plane is one ?", QString::fromUcs4(U"a\U0001F600b"), "a?b"},
        {"DEL stays", QString(QChar(0x7F)), "\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = RoomNameField(c.text);
        EXPECT_EQ(Bytes(field.begin(), field.end()), Name25(c.field));
        const S2RoomEntry s2 = s2WelcomeRoom(c.text);
        EXPECT_EQ(ToHex(Bytes(s2.begin(), s2.end())), ToHex(S2Entry(c.field)));
        const CaRoomEntry ca = WelcomeRoom(c.text);
        EXPECT_EQ(ToHex(Bytes(ca.begin(), ca.end())), ToHex(CaEntry(c.field)));
    }
}

// An unlisted console gets the welcome room and two rooms showing its code, and the code goes into
// PairCodes.
TEST_F(Pairing, UnpairedConsoleIsShownItsCodeEveryTime) {
    Start({});
    const auto first = Feed(LobbyFrame(S2Request()));
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(module->PairCodes.size(), 1);
    const QString code = CodeOf(kConsoleText);
    ASSERT_EQ(code.size(), 3);
    // Three digits from 100 to 998, which is 899 codes;
    // CodesAreDistinctWhileAnyIsFreeAndTheListIsBounded relies on that count.
    EXPECT_GE(code.toInt(), 100);
    EXPECT_LE(code.toInt(), 998);
    const std::array<std::uint8_t, 4> ip{10, 253, 171, 52};
    EXPECT_EQ(ToHex(first[0]), ToHex(Reply(kConsole, ip, S2Entry("Welcome rex!"))));
    EXPECT_EQ(
        ToHex(first[1]),
        ToHex(Reply(kConsole, ip, S2Entry("Enter " + code.toStdString() + " into TARN chat"))));
    EXPECT_EQ(ToHex(first[2]), ToHex(Reply(kConsole, ip, S2Entry("to pair PS2 with TARN!"))));
    EXPECT_EQ(first[0].size(), 456u);

    // The same code for the next request, of either game.
    const auto second = Feed(LobbyFrame(S2Request()));
    // The second request gets exactly the same frames, so the code is kept, not drawn again.
    EXPECT_EQ(second, first);
    const auto ca = Feed(LobbyFrame(CaRequest()));
    ASSERT_EQ(ca.size(), 3u);
    // The CA replies carry 24 4e, CaRequest's default bytes 12 and 13, at entry bytes 16 and 17.
    EXPECT_EQ(ToHex(ca[0]), ToHex(Reply(kConsole, ip, CaEntry("Welcome rex!", "24 4e"))));
    EXPECT_EQ(ToHex(ca[1]),
              ToHex(Reply(kConsole, ip,
                          CaEntry("Enter " + code.toStdString() + " into TARN chat", "24 4e"))));
    EXPECT_EQ(ToHex(ca[2]), ToHex(Reply(kConsole, ip, CaEntry("to pair PS2 with TARN!", "24 4e"))));
    EXPECT_EQ(ca[0].size(), 518u);
    // Still one line: the CA request reused the console's code.
    EXPECT_EQ(module->PairCodes.size(), 1);
    // A set-up that is right gets no advice, and an unknown console teaches
    // the table nothing.
    EXPECT_TRUE(chat.isEmpty());
    EXPECT_TRUE(module->GameStats.GameName.isEmpty());
}

// Offset 42 skips the Ethernet, IPv4 and UDP headers, so 42+16 and 42+17 are the entry's echo
// bytes; zeros are echoed too.
TEST_F(Pairing, CombinedAssaultRepliesEchoRequestBytesTwelveAndThirteen) {
    Start({kConsoleText});
    for (const auto& [b12, b13] : {std::pair{0x24, 0x4e}, {0x16, 0x52}, {0x00, 0x00}}) {
        SCOPED_TRACE(b12);
        const auto replies = Feed(LobbyFrame(CaRequest(std::uint8_t(b12), std::uint8_t(b13))));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0][42 + 16], b12);
        EXPECT_EQ(replies[0][42 + 17], b13);
    }
}

// kConsoleText is second in the list, so its slot is 1 and slot 0 must stay untouched.
TEST_F(Pairing, ListedConsoleTeachesItsAddressAndRelay) {
    Start({"00041F-56CD78", kConsoleText});
    auto slot = [&] { return &module->Consoles()->Slots[1]; };
    EXPECT_EQ(slot()->GameServerIp(), kCaRelay);
    const auto s2 = Feed(LobbyFrame(S2Request(), {10, 253, 171, 52}));
    ASSERT_EQ(s2.size(), 1u); // the welcome room alone
    EXPECT_EQ(ToHex(s2[0]), ToHex(Reply(kConsole, {10, 253, 171, 52}, S2Entry("Welcome rex!"))));
    // The address is stored with its first octet in the lowest byte: 10 | 253<<8 | 171<<16 |
    // 52<<24.
    EXPECT_EQ(slot()->Ps2Ip.load(), (std::uint32_t{52} << 24) | (171u << 16) | (253u << 8) | 10u);
    EXPECT_EQ(slot()->GameServerIp(), kS2Relay);
    EXPECT_EQ(slot()->GamePort(), kS2GamePort);
    EXPECT_TRUE(module->GameStats.GameName.isEmpty());
    EXPECT_EQ(module->Consoles()->Slots[0].Ps2Ip.load(), 0u);

    // Set so the CA request can be seen resetting it; the S2 request above left the game name
    // empty.
    module->GameNameAge = 3;
    const auto ca = Feed(LobbyFrame(CaRequest(), {10, 253, 171, 52}));
    ASSERT_EQ(ca.size(), 1u);
    EXPECT_EQ(slot()->GameServerIp(), kCaRelay);
    EXPECT_EQ(slot()->GamePort(), kCaGamePort);
    EXPECT_EQ(module->GameStats.GameName, "CA Main LAN Lobby");
    EXPECT_EQ(module->GameNameAge, 0);
    EXPECT_TRUE(module->PairCodes.isEmpty());
    EXPECT_TRUE(chat.isEmpty());
}

TEST_F(Pairing, WrongAddressIsAdvisedOnceAndHintedToAListedConsoleEveryTime) {
    Start({kConsoleText});
    const std::array<std::uint8_t, 4> home{192, 168, 1, 20};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto replies = Feed(LobbyFrame(S2Request(), home, {192, 168, 1, 255}));
        ASSERT_EQ(replies.size(), 4u);
        EXPECT_EQ(ToHex(replies[0]), ToHex(Reply(kConsole, home, S2Entry("Welcome rex!"))));
        EXPECT_EQ(ToHex(replies[1]), ToHex(Reply(kConsole, home, S2Entry("??Invaid IP"))));
        EXPECT_EQ(ToHex(replies[2]), ToHex(Reply(kConsole, home, S2Entry("?Check TARN Chat"))));
        EXPECT_EQ(ToHex(replies[3]), ToHex(Reply(kConsole, home, S2Entry("for more details."))));
    }
    const auto ca = Feed(LobbyFrame(CaRequest(), home, {255, 255, 255, 255}));
    ASSERT_EQ(ca.size(), 4u);
    EXPECT_EQ(ToHex(ca[1]), ToHex(Reply(kConsole, home, CaEntry("??Invaid IP", "24 4e"))));
    // The advice, once for the run.
    ASSERT_EQ(chat.size(), 4);
    EXPECT_EQ(chat[0], QString("Invaid IP") + QChar(0x0001));
    EXPECT_EQ(chat[1],
              "Detected PlayStation2/3 system with invaid IP Address configuration.\r\nYou can "
              "correct this by setting your Ps2/3 IP configuration manually. To do this on the LAN "
              "connect screen go to Edit Configuration and ether create, or edit your network "
              "configuration setting. You should use the information supply below");
    EXPECT_EQ(chat[2], "For your configuration enter in this IP 10.253.171.52\r\nNetmask: "
                       "255.255.0.0\r\nDefault Gateway 10.253.0.1\r\nIf Dns require put "
                       "10.253.0.1 for primary and leave secondary blank");
    EXPECT_EQ(chat[3], "");
}

// For an unlisted console the code rooms take the place of the hint rooms, so there are three
// replies, while the chat still gets all four advice lines.
TEST_F(Pairing, WrongAddressOfAnUnknownConsoleGetsTheAdviceAndItsCode) {
    Start({});
    const std::array<std::uint8_t, 4> home{192, 168, 1, 20};
    const auto replies = Feed(LobbyFrame(S2Request(), home, {192, 168, 1, 255}));
    ASSERT_EQ(replies.size(), 3u);
    // The reply's first 42 bytes are dropped, so 90 is the S2 entry's name offset.
    EXPECT_EQ(Text(Bytes(replies[1].begin() + 42, replies[1].end()), 90),
              "Enter " + CodeOf(kConsoleText).toStdString() + " into TARN chat");
    ASSERT_EQ(chat.size(), 4);
    EXPECT_TRUE(chat[2].startsWith("For your configuration enter in this IP 10.253.171.52\r\n"));
}

TEST_F(Pairing, WrongNetmaskIsAdvisedOnceAndHintedEveryTime) {
    Start({kConsoleText});
    const std::array<std::uint8_t, 4> ip{10, 253, 1, 5};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto replies = Feed(LobbyFrame(S2Request(), ip, {10, 253, 1, 255}));
        ASSERT_EQ(replies.size(), 4u);
        EXPECT_EQ(ToHex(replies[1]), ToHex(Reply(kConsole, ip, S2Entry("??Invaid Netmask"))));
        EXPECT_EQ(ToHex(replies[2]), ToHex(Reply(kConsole, ip, S2Entry("?Change PS2 Netmask"))));
        EXPECT_EQ(ToHex(replies[3]), ToHex(Reply(kConsole, ip, S2Entry("to 255.255.0.0."))));
    }
    const auto ca = Feed(LobbyFrame(CaRequest(), ip, {10, 253, 1, 255}));
    ASSERT_EQ(ca.size(), 4u);
    EXPECT_EQ(ToHex(ca[3]), ToHex(Reply(kConsole, ip, CaEntry("to 255.255.0.0.", "24 4e"))));
    ASSERT_EQ(chat.size(), 3);
    EXPECT_EQ(chat[0], QString("Invaid Netmask") + QChar(0x0001));
    EXPECT_EQ(chat[1],
              "Detected PlaySTation2/3 system with invaid netmask you can correct this by going to "
              "edit Configuraiton on the LAN connection screen and editing your current network "
              "setting to use this netmask instead 255.255.0.0.\r\nYour other settings like IP "
              "address could be left a lone you just need to current netmask to 255.255.0.0.");
    EXPECT_EQ(chat[2], "");

    // Asked directly (not broadcast) the set-up cannot be judged: no hints.
    UdpFrameFields direct;
    direct.Dst = ReplyMac;
    direct.SrcIp = ip;
    direct.DstIp = {10, 253, 0, 1};
    EXPECT_EQ(Feed(UdpFrame(direct, S2Request())).size(), 1u);
    // And a right broadcast clears them for that frame.
    EXPECT_EQ(Feed(LobbyFrame(S2Request(), ip, {10, 253, 255, 255})).size(), 1u);
}

TEST_F(Pairing, AnnouncementsFollowTheGameAndTheRelay) {
    Start({"00041F-56CD78", kConsoleText});
    auto table = module->Consoles();
    table->Slots[1].Ps2Ip = (std::uint32_t{52} << 24) | (171u << 16) | (253u << 8) | 10u;
    struct Case {
        const char* name;
        Bytes payload;
        std::array<std::uint8_t, 4> from;
        QString game;
        quint16 ageAfter;
        int s2Slot; // the slot sent to the S2 relay, -1 none
    } cases[] = {
        {"main lobby", Announcement(0, "IGNORED"), {10, 253, 171, 52}, "S2 Main LAN Lobby", 3, 1},
        {"room 8", Announcement(8, "RANKED GAME"), {10, 253, 171, 52}, "RANKED GAME", 0, 1},
        {"room 31, unknown console", Announcement(31, "FAR"), {10, 253, 9, 9}, "FAR", 0, 0},
        {"room 32 is no room",
         Announcement(32, "X"),
         {10, 253, 171, 52},
         "S2 Main LAN Lobby",
         3,
         1},
        {"room 1, name of 32 letters",
         Announcement(1, std::string(32, 'N')),
         {10, 253, 171, 52},
         QString(32, 'N'),
         0,
         1},
        {"room 1, no end within 33 bytes",
         Announcement(1, std::string(33, 'N')),
         {10, 253, 171, 52},
         "",
         0,
         1},
        {"other header: no relay change",
         Announcement(8, "NOHDR", false),
         {10, 253, 171, 52},
         "NOHDR",
         0,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from CA relays, a stale name and age 3, so each expectation shows only
        // what that one announcement changed.
        for (auto& s : table->Slots)
            s.setRelay(kCaRelay, kCaGamePort);
        module->GameStats.GameName = "before";
        module->GameNameAge = 3;
        // Announcements are never answered.
        EXPECT_TRUE(Feed(LobbyFrame(c.payload, c.from)).empty());
        EXPECT_EQ(module->GameStats.GameName, c.game);
        EXPECT_EQ(module->GameNameAge, c.ageAfter);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(table->Slots[i].GamePort(), i == c.s2Slot ? kS2GamePort : kCaGamePort) << i;
    }
}

// Without a stored welcome text nothing is sent and no address, relay or game name is learned.
TEST_F(Pairing, BeforeTheFirstLoginNothingIsSentOrLearned) {
    Start({kConsoleText}, false);
    EXPECT_TRUE(Feed(LobbyFrame(S2Request())).empty());
    EXPECT_TRUE(Feed(LobbyFrame(CaRequest())).empty());
    EXPECT_EQ(module->Consoles()->Slots[0].Ps2Ip.load(), 0u);
    EXPECT_EQ(module->Consoles()->Slots[0].GameServerIp(), kCaRelay);
    EXPECT_TRUE(module->GameStats.GameName.isEmpty());
    // The address check comes first all the same.
    EXPECT_TRUE(Feed(LobbyFrame(S2Request(), {192, 168, 1, 20})).empty());
    EXPECT_EQ(chat.size(), 4);
}

// Every payload here comes from the wrong address; none is a request or an announcement, so each
// only triggers the address check, and the advice is given on the first frame alone.
TEST_F(Pairing, OtherAndShortPayloadsAreOnlyCheckedForTheirAddress) {
    Start({});
    Bytes s2Wrong = S2Request();
    s2Wrong[13] = 0x12;
    Bytes caWrong = CaRequest();
    caWrong[1] = 0x80;
    struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"empty", {}},
        {"four bytes", Hex("00 00 92 01")},
        {"17 bytes", Bytes(17, 0x06)},
        {"18 bytes, other signature", s2Wrong},
        {"19 bytes", Bytes(19, 0x13)},
        {"159 bytes", Bytes(159, 0)},
        {"160 bytes not c3 81", caWrong},
        {"413 bytes", Bytes(413, 8)},
        {"415 bytes", Bytes(415, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Feed(LobbyFrame(c.payload, {192, 168, 1, 20})).empty());
        EXPECT_TRUE(module->PairCodes.isEmpty());
        EXPECT_TRUE(module->GameStats.GameName.isEmpty());
    }
    EXPECT_EQ(chat.size(), 4); // the advice came with the first frame

    // A frame whose UDP length claims more than was captured never reaches
    // the handler; one that claims less is read only that far.
    UdpFrameFields longer;
    longer.SrcIp = {10, 253, 171, 52};
    longer.DstIp = {10, 253, 255, 255};
    longer.UdpLengthDelta = 4;
    // Claiming 4 bytes more than were captured drops the frame before the handler, so Feed pushes
    // its trailing frame to wait on.
    EXPECT_TRUE(Feed(UdpFrame(longer, S2Request()), false).empty());
    Bytes padded = CaRequest();
    padded.resize(200, 0xee);
    UdpFrameFields shorter = longer;
    // 200 - 40 = 160, the CA request's size, so the 0xee padding is outside the UDP payload and
    // the request is answered as an unlisted console's: three replies.
    shorter.UdpLengthDelta = -40; // the UDP payload is the 160-byte request
    EXPECT_EQ(Feed(UdpFrame(shorter, padded)).size(), 3u);
    EXPECT_TRUE(ErrorLog().isEmpty());
}

// The first frame comes from a wrong address, so the throwing chat hook is reached. The exception
// is caught and logged, and nothing is sent for that frame.
TEST_F(Pairing, AFailureInTheHandlerIsLoggedAndLaterFramesAreHandled) {
    Start({});
    module->Hooks.ChatOutputHolds = [](const QString&) -> bool {
        throw std::runtime_error("chat gone");
    };
    EXPECT_TRUE(Feed(LobbyFrame(S2Request(), {192, 168, 1, 20})).empty());
    EXPECT_EQ(ErrorLog(), QStringList{"843 std::runtime_error chat gone"});
    // This frame is from the right address; it gets its three rooms even though the hook still
    // throws, so the capture kept running after the failure.
    EXPECT_EQ(Feed(LobbyFrame(S2Request())).size(), 3u);
}

// Both consoles get different codes, and GetValueIndex gives each code's line in PairCodes, in the
// order the consoles were seen.
TEST_F(Pairing, TypingTheShownCodePairsTheConsole) {
    Start({});
    Feed(LobbyFrame(S2Request()));
    Feed(LobbyFrame(CaRequest(), {10, 253, 205, 120}, {10, 253, 255, 255}, kOther));
    const QString code = CodeOf(kConsoleText);
    const QString otherCode = CodeOf("00041F-56CD78");
    ASSERT_FALSE(code.isEmpty());
    ASSERT_NE(code, otherCode);
    EXPECT_EQ(module->GetValueIndex(code), 0);
    EXPECT_EQ(module->GetValueIndex(otherCode), 1);

    // A code no console was shown.
    QString unused = "100";
    while (unused == code || unused == otherCode)
        unused = QString::number(unused.toInt() + 1);
    EXPECT_EQ(module->GetValueIndex(unused), -1);
    EXPECT_FALSE(module->PairPS2(unused));
    EXPECT_FALSE(module->PairPS2(""));

    // Pairing lists the console, shows it in the list box, writes the list file with CRLF line
    // ends and adds the console's MAC to the GameTraffic filter.
    ASSERT_TRUE(module->PairPS2(code));
    EXPECT_EQ(module->Ps2MacList, QStringList{kConsoleText});
    EXPECT_EQ(listBox, QStringList{kConsoleText});
    EXPECT_EQ(module->Ps2MacStrings(), QStringList{kConsoleText});
    QFile file(dir.filePath("Ps2MacList.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("00041F-12AB34\r\n"));
    EXPECT_EQ(std::dynamic_pointer_cast<FakeCaptureSource>(module->GameTraffic->Handle())->filter(),
              "src 10.253 and dst 10.253 and src port 3658 and dst port 3658 and (ether src "
              "00041F12AB34)");
    // Typed again: the console is listed already.
    EXPECT_FALSE(module->PairPS2(code));
    EXPECT_EQ(listBox.size(), 1);
    // The other console was listed meanwhile by other means.
    ASSERT_TRUE(module->AddPs2Mac("00041F-56CD78"));
    // Pairing fails for a console that is listed already, whether it was listed by code or by
    // AddPs2Mac.
    EXPECT_FALSE(module->PairPS2(otherCode));
    // Codes stay: the lines are never cleared.
    EXPECT_EQ(module->PairCodes.size(), 2);

    // At its next request the console is a listed one: no code, its address.
    const auto replies = Feed(LobbyFrame(S2Request()));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(module->Consoles()->Slots[0].GameServerIp(), kS2Relay);
}

// GetPairCode must hand out all 899 codes in 100..998 before any repeats, and must return the same
// code again for the same MAC.
TEST_F(Pairing, CodesAreDistinctWhileAnyIsFreeAndTheListIsBounded) {
    QSet<QString> codes;
    for (int i = 0; i < 899; ++i) {
        const QString mac = QStringLiteral("02AA00-%1").arg(i, 6, 16, QLatin1Char('0')).toUpper();
        const QString code = module->GetPairCode(mac);
        ASSERT_EQ(code.size(), 3);
        ASSERT_GE(code.toInt(), 100);
        ASSERT_LE(code.toInt(), 998);
        codes.insert(code);
        ASSERT_EQ(module->GetPairCode(mac), code); // kept
    }
    EXPECT_EQ(codes.size(), 899);
    // Every code is taken: the next console shares one.
    const QString shared = module->GetPairCode("02BB00-000000");
    EXPECT_TRUE(codes.contains(shared));
    // A flood of made-up MACs stops growing the list.
    for (qsizetype i = module->PairCodes.size(); i < kMaxPairCodes; ++i)
        module->GetPairCode(QStringLiteral("02CC00-%1").arg(i, 6, 16, QLatin1Char('0')));
    EXPECT_EQ(module->PairCodes.size(), kMaxPairCodes);
    // Past the limit a new MAC gets "0", and no line is added.
    EXPECT_EQ(module->GetPairCode("02DD00-000000"), "0");
    EXPECT_EQ(module->PairCodes.size(), kMaxPairCodes);
}

namespace {

// A classic .pcap file (microsecond, Ethernet) of the given frames; each
// frame may be stored shorter than its wire length.
QByteArray PcapFile(const std::vector<std::pair<Bytes, std::uint32_t>>& frames) {
    QByteArray f;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f += char(v >> (8 * i));
    };
    auto u16 = [&](std::uint16_t v) { f += char(v), f += char(v >> 8); };
    u32(0xa1b2c3d4), u16(2), u16(4), u32(0), u32(0), u32(65535), u32(1);
    std::uint32_t t = 0;
    for (const auto& [bytes, wire] : frames) {
        // Each record gets a fixed second, an increasing microsecond, its stored length and its
        // wire length; a wire length of 0 means the same as the stored length.
        u32(1700000000), u32(t++), u32(static_cast<std::uint32_t>(bytes.size())),
            u32(wire ? wire : static_cast<std::uint32_t>(bytes.size()));
        f.append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    return f;
}

// A capture file read through the real library, whose sends are recorded.
class FileSource : public ICaptureSource {
public:
    explicit FileSource(std::shared_ptr<ICaptureSource> file) : file_(std::move(file)) {}
    bool setFilter(const QString& e, std::uint32_t m) override { return file_->setFilter(e, m); }
    int next(const pcap_pkthdr** h, const std::uint8_t** d) override { return file_->next(h, d); }
    int send(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(m_);
        sent_.emplace_back(frame.begin(), frame.end());
        return 0;
    }
    QString errorText() const override { return file_->errorText(); }
    std::vector<Bytes> sent() const {
        std::lock_guard lock(m_);
        return sent_;
    }

private:
    std::shared_ptr<ICaptureSource> file_;
    mutable std::mutex m_;
    std::vector<Bytes> sent_;
};

// Opens the capture file for every capture component; keeps UDPRQs' source.
class FileBackend : public ICaptureBackend {
public:
    QString path;
    std::shared_ptr<FileSource> lobby;
    bool devices(std::vector<TCaptureDevice>& out, QString&) override {
        out = {{QStringLiteral("file"), QStringLiteral("capture file"), false, 0}};
        return true;
    }
    std::shared_ptr<ICaptureSource> open(const QString&, const TOpenOptions& o,
                                         QString& error) override {
        auto file = OpenPcapFile(path, error);
        if (!file)
            return nullptr;
        auto source = std::make_shared<FileSource>(file);
        // ChangeAdapter opens GameTraffic (1 ms) first and then UDPRQs, the
        // first with a 100 ms read time-out.
        if (o.ReadTimeOut == 100 && !lobby)
            lobby = source;
        return source;
    }
    QString version() const override { return PcapBackend().version(); }
};

} // namespace

// The lobby traffic of a console as a capture file, through the real
// library and the UDPRQs filter: the requests are answered, the
// announcement names the game, the rest is only checked or dropped.
TEST(PairingCapture, LobbyFramesFromACaptureFile) {
    try {
        PcapBackend();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "libpcap cannot be loaded: " << e.what();
    }
    QTemporaryDir dir;
    BridgeSettings().DataFolder = dir.path();
    ServerAddresses().S2ServerIP = kS2Relay;
    ServerAddresses().CaServerIP = kCaRelay;
    CaptureEnabled = true;
    FileBackend backend;
    backend.path = dir.filePath("lobby.pcap");
    // A full S2 lobby frame is 42 + 18 = 60 bytes. Storing 50 keeps the three headers and 8
    // payload bytes, and the record says 60 were on the wire.
    Bytes truncated = LobbyFrame(S2Request());
    truncated.resize(50); // the UDP header, but not the whole request
    UdpFrameFields game;
    // Sent to the other console's address rather than the broadcast, so it is not lobby traffic
    // and gets no answer.
    game.DstIp = {10, 253, 205, 120};
    QFile file(backend.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PcapFile({{LobbyFrame(S2Request()), 0},
                         {UdpFrame(game, Hex("0102")), 0}, // a game frame: not lobby traffic
                         {truncated, 60},
                         {LobbyFrame(CaRequest(0x2e, 0x4e)), 0},
                         {LobbyFrame(Announcement(8, "RANKED GAME")), 0}}));
    file.close();

    TDataModule2 module(nullptr, &backend);
    // StoreWelcomeRooms comes before ChangeAdapter, because frames from the file are handled as
    // soon as the capture opens.
    module.seedPairCodes(3);
    module.StoreWelcomeRooms("Welcome rex!");
    module.InitPs2Mac();
    module.ChangeAdapter("file");
    ASSERT_TRUE(backend.lobby);
    // The file ends: the capture closes by itself once every frame is handled.
    ASSERT_TRUE(WaitFor([&] { return !module.UDPRQs->Active(); }));
    EXPECT_EQ(module.UDPRQs->Error(), "");

    ASSERT_EQ(module.PairCodes.size(), 1);
    // 14 is the length of "00041F-12AB34=", so this takes the code alone.
    const std::string code = module.PairCodes.at(0).mid(14).toStdString();
    const std::array<std::uint8_t, 4> ip{10, 253, 171, 52};
    const std::vector<Bytes> expect = {
        Reply(kConsole, ip, S2Entry("Welcome rex!")),
        Reply(kConsole, ip, S2Entry("Enter " + code + " into TARN chat")),
        Reply(kConsole, ip, S2Entry("to pair PS2 with TARN!")),
        Reply(kConsole, ip, CaEntry("Welcome rex!", "2e 4e")),
        Reply(kConsole, ip, CaEntry("Enter " + code + " into TARN chat", "2e 4e")),
        Reply(kConsole, ip, CaEntry("to pair PS2 with TARN!", "2e 4e"))};
    const auto sent = backend.lobby->sent();
    // Exactly six frames are sent: three for each request and none for the game frame, the
    // truncated frame or the announcement.
    ASSERT_EQ(sent.size(), expect.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(ToHex(sent[i]), ToHex(expect[i])) << i;
    EXPECT_EQ(module.GameStats.GameName, "RANKED GAME");
    module.CloseCap();
}

// Start is not needed: ShowMacs only writes the list to the chat, ending each MAC with CRLF,
// joined into one line that is followed by an empty one.
TEST_F(Pairing, ShowMacsAddsTheListAsOneAddition) {
    module->Ps2MacList = {kConsoleText, "00041F-56CD78"};
    module->ShowMacs();
    EXPECT_EQ(chat, QStringList({"00041F-12AB34\r\n00041F-56CD78\r\n", ""}));
}
