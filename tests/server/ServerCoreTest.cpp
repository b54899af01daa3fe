// Formats and rules of the reference service, in-process.
#include "AccountService.h"
#include "Config.h"
#include "Dns.h"
#include "Files.h"
#include "LobbyServer.h"
#include "Relay.h"

#include <map>
#include "Sessions.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <future>

#include <set>
#include <vector>

using namespace tarn::server;

namespace {

std::string Hex(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size())).toHex().toStdString();
}

// The expected bytes trace a two-row pack: row count 2 as a little-endian uint32, then per row a
// length-prefixed name, the frequency as one byte (65 = 0x41), the minutes as a little-endian
// uint32 (45 = 0x2d), and a length-prefixed date; an empty list is just a zero count.
TEST(ServerFormats, MapStatisticsPackIsByteExact) {
    const std::vector<MapStatRow> rows = {{"Frostfire", 65, 45, "1/2/2026"},
                                          {std::string(130, 'm'), 1, 0x01020304, ""}};
    const std::string pack = MapStatisticsPack(rows);
    const std::string first = "02000000"
                              "09" +
                              Hex("Frostfire") +
                              "41"
                              "2d000000"
                              "08" +
                              Hex("1/2/2026");
    // Only the first row's bytes are compared whole; its hex length halved gives the byte offset
    // where the second row starts.
    EXPECT_EQ(Hex(pack.substr(0, first.size() / 2)), first);
    // 130 needs two 7-bit groups: 0x82 0x01.
    const std::string second = Hex(pack.substr(first.size() / 2));
    EXPECT_EQ(second.substr(0, 4), "8201");
    // Skips the 4 hex digits of the length prefix and the 260 of the 130 'm' bytes, leaving the
    // frequency byte 1, 0x01020304 stored little-endian, and a zero length for the empty date.
    EXPECT_EQ(second.substr(4 + 260), "01"
                                      "04030201"
                                      "00");
    EXPECT_EQ(Hex(MapStatisticsPack({})), "00000000");
}

// Each record is 2+2+1+3+16 = 24 bytes: the first field and the character as little-endian uint16,
// one byte 7, the code cut to three bytes ("ABCD" to "ABC"), and the name zero-padded to 16 bytes
// ("alice" plus 11 zeros).
TEST(ServerFormats, UserBatchRecordsAre24Bytes) {
    std::vector<BatchEntry> users = {{3, u'v', 7, "ABCD", "alice"}};
    auto d = UserBatchDatagrams(users);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Hex(d[0]), "0300"
                         "0300"
                         "7600"
                         "07" +
                             Hex("ABC") + Hex("alice") + std::string(22, '0'));
    // 300 users need two datagrams: 256 and 44 records.
    users.assign(300, BatchEntry{4, u'm', 0, "", "u"});
    d = UserBatchDatagrams(users);
    ASSERT_EQ(d.size(), 2u);
    // Byte 1 of the two-byte header holds the record count minus one, so 300 users split into 256
    // records (stored as 255) and 44 (stored as 43).
    EXPECT_EQ(d[0].size(), 2u + 256 * 24);
    EXPECT_EQ(static_cast<std::uint8_t>(d[0][1]), 255);
    EXPECT_EQ(d[1].size(), 2u + 44 * 24);
    EXPECT_EQ(d[1][1], 43);
    // No users produce no datagrams at all, not an empty header.
    EXPECT_TRUE(UserBatchDatagrams({}).empty());
}

// Fields are joined with ';' after a fixed prefix, with a trailing ';'; a 30-character name comes
// out as its first 21 characters.
TEST(ServerFormats, RoomListDatagramCutsTheNameTo21) {
    HostedRoom r{std::string(30, 'n'), "1", "8", "pw", "All", "Blizzard", "\x01\x02"};
    EXPECT_EQ(RoomListDatagram(r),
              "\x0A\x01;" + std::string(21, 'n') + ";1;8;pw;All;Blizzard;\x01\x02;");
}

TEST(ServerFormats, ProfileRecordLayout) {
    UserRow u;
    u.rank = 5;
    u.position = 0x0102;
    u.rating = -2;
    u.lastLogin = 1.5;
    u.bio = "hello";
    const std::string p = ProfileRecord(u, "Owls");
    // The record is a fixed 451 bytes whatever the text lengths.
    ASSERT_EQ(p.size(), 451u);
    // The first 15 bytes are rank (1 byte), position 0x0102 as little-endian uint16, rating -2 as
    // a little-endian two's-complement int32, and lastLogin 1.5 as a little-endian IEEE double.
    EXPECT_EQ(Hex(p.substr(0, 15)), "05"
                                    "0201"
                                    "feffffff"
                                    "000000000000f83f");
    // The bio starts at offset 15 with a one-byte length, and its field runs to offset 270, since
    // the clan text starts at 271 with its own length byte.
    EXPECT_EQ(p.substr(15, 6), "\x05hello");
    EXPECT_EQ(p.substr(271, 5), "\x04Owls");
}

TEST(ServerFormats, StoredZipHoldsTheUsbMapFiles) {
    const std::string& zip = UsbMapsZip();
    // "PK\x03\x04" is the ZIP local file header signature; both file names appear in the archive's
    // headers.
    EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
    EXPECT_NE(zip.find("usbmaps.ima"), std::string::npos);
    EXPECT_NE(zip.find("USBqemu-wheel-0.8.1.dll"), std::string::npos);
    // Both expected values are the standard check values for these inputs; Md5Hex yields uppercase
    // hex.
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    // Every run file exists for SOCOM3 and differs from the SOCOMCA copy of the same name.
    for (const char* f : kRunFileNames) {
        EXPECT_FALSE(MapPackFile("SOCOM3", f).empty()) << f;
        EXPECT_NE(MapPackFile("SOCOM3", f), MapPackFile("SOCOMCA", f)) << f;
    }
    // A name outside the known list, such as a path, and an unsupported game both yield an empty
    // result.
    EXPECT_TRUE(MapPackFile("SOCOM3", "../etc").empty());
    EXPECT_TRUE(MapPackFile("SOCOM2", kRunFileNames[0]).empty());
}

// head is a 12-byte DNS header with one question and no other records; each case below breaks one
// rule of the question that follows it.
TEST(ServerDns, MalformedQueriesGetNoAnswer) {
    const std::string head("\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    const std::string cases[] = {
        "",
        head.substr(0, 11),
        head,                             // no question
        head + std::string("\x05lob", 4), // label runs off the end
        head + std::string("\x40", 1) + std::string(64, 'a') + std::string("\0\0\1\0\1", 5),
        head + std::string("\xc0\x0c\x00\x01\x00\x01", 6), // compression in a query
        head + std::string("\x01"
                           "a\x00\x00\x01",
                           5), // class missing
    };
    for (const std::string& q : cases)
        EXPECT_FALSE(DnsAnswer(q, "lobby", 0x7f000001)) << Hex(q);
    // A response is not answered either.
    std::string resp = head + std::string("\x05lobby\x00\x00\x01\x00\x01", 11);
    // Setting the high bit of the flags byte turns the message into a response.
    resp[2] = '\x81';
    EXPECT_FALSE(DnsAnswer(resp, "lobby", 1));
    // AAAA for the lobby host: NOERROR without answers.
    auto aaaa = DnsAnswer(head + std::string("\x05lobby\x00\x00\x1c\x00\x01", 11), "lobby", 1);
    ASSERT_TRUE(aaaa);
    // Byte 3 holds the response code bits and byte 7 the low byte of the answer count; both zero
    // means NOERROR with no records.
    EXPECT_EQ((*aaaa)[3], 0);
    EXPECT_EQ((*aaaa)[7], 0);
}

struct Sent {
    Endpoint to;
    std::string data;
};

// Homes as the lobby would report them: sessions per address and the game
// each address is in ("" for none).
struct FakeHomes : HomeDirectory {
    // Keyed by IPv4 address: the session count there and the game name.
    std::map<std::uint32_t, std::pair<std::size_t, std::string>> homes;
    std::size_t SessionsAt(std::uint32_t ip) const override {
        auto it = homes.find(ip);
        return it == homes.end() ? 0 : it->second.first;
    }
    // Traffic is allowed when either side is unknown or in no game, and otherwise only between
    // addresses in the same game.
    bool SharesGame(std::uint32_t from, std::uint32_t to) const override {
        auto f = homes.find(from), t = homes.find(to);
        return f == homes.end() || f->second.second.empty() || t == homes.end() ||
               t->second.second.empty() || f->second.second == t->second.second;
    }
};

class RelayTest : public ::testing::Test {
protected:
    // Feeds one datagram to the relay at the fixture's current time and records every datagram the
    // relay emits in sent.
    void Send(const Endpoint& from, const std::string& data) {
        relay.OnDatagram(from, data, now, [&](const Endpoint& to, std::string_view b) {
            sent.push_back({to, std::string(b)});
        });
    }
    // Who received since the last call.
    std::vector<Endpoint> Receivers() {
        std::vector<Endpoint> out;
        for (const Sent& s : sent)
            out.push_back(s.to);
        sent.clear();
        return out;
    }
    // The first octet 0x02 has the group bit clear, so these MACs are unicast and can be learnt; n
    // picks the last octet.
    static std::string Mac(int n) { return std::string("\x02\x00\x00\x00\x00", 5) + char(n); }
    // An Ethernet frame: destination, source, EtherType 0x0800, then size payload bytes.
    static std::string Frame(const std::string& dst, const std::string& src, std::size_t size = 9) {
        return dst + src + "\x08\x00" + std::string(size, 'p');
    }
    static std::string Broadcast(const std::string& src) { return Frame(std::string(6, '\xff'), src); }

    FakeHomes homes;
    Relay relay{homes};
    std::vector<Sent> sent;
    Relay::Clock::time_point now = Relay::Clock::now();
    // Three distinct addresses, each allowed one session in most tests.
    const Endpoint a{0x0a000001, 1000}, b{0x0a000002, 1001}, c{0x0a000003, 1002};
};

TEST_F(RelayTest, LearnsForwardsAndForgets) {
    homes.homes = {{a.ip, {1, ""}}, {b.ip, {1, ""}}};
    Send(a, Broadcast(Mac(1)));
    // a's MAC is learnt, but the broadcast has no other known endpoint to reach.
    EXPECT_TRUE(Receivers().empty()); // nobody else known yet
    Send(b, Frame(Mac(1), Mac(2)));
    EXPECT_EQ(Receivers(), std::vector<Endpoint>{a});
    // A frame for a MAC learnt on the sender itself goes nowhere.
    Send(b, Frame(Mac(2), Mac(2)));
    EXPECT_TRUE(Receivers().empty());
    // A group source MAC is not learnt.
    Send(a, Frame(Mac(9), std::string("\x01\x00\x5e\x00\x00\x01", 6)));
    // Only Mac(1) and Mac(2) are known; the multicast source from a was not added.
    EXPECT_EQ(relay.MacCount(), 2u);
    EXPECT_EQ(Receivers(), std::vector<Endpoint>{b}); // unknown destination: flooded
    // Pings are answered; datagrams shorter than a frame header are dropped.
    Send(a, "\x08");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "\x12");
    sent.clear();
    Send(a, "short");
    EXPECT_TRUE(Receivers().empty());
    // Idle clients and their MACs are forgotten.
    relay.Expire(now + Relay::kIdle + std::chrono::seconds(1));
    EXPECT_EQ(relay.ClientCount(), 0u);
    EXPECT_EQ(relay.MacCount(), 0u);
}

TEST_F(RelayTest, AddressesWithoutALobbySessionReachNobody) {
    homes.homes = {{a.ip, {1, ""}}, {b.ip, {1, ""}}};
    Send(a, Broadcast(Mac(1)));
    Send(b, Broadcast(Mac(2)));
    Receivers();
    // A forged or logged-out sender: no copy, no ping answer, not learnt.
    Send(c, Broadcast(Mac(3)));
    Send(c, "\x08");
    EXPECT_TRUE(Receivers().empty());
    EXPECT_EQ(relay.ClientCount(), 2u);
    // A home whose session ends stops receiving at the next expiry.
    homes.homes.erase(b.ip);
    // Expiry rechecks the homes, so b is dropped even though its idle time has not run out.
    relay.Expire(now);
    Send(a, Broadcast(Mac(1)));
    EXPECT_TRUE(Receivers().empty());
}

TEST_F(RelayTest, TheFirstEndpointOfAMacKeepsItUntilItIdlesOut) {
    homes.homes = {{a.ip, {1, ""}}, {b.ip, {1, ""}}, {c.ip, {1, ""}}};
    Send(a, Broadcast(Mac(1))); // the console's home
    Send(b, Broadcast(Mac(2)));
    Send(c, Broadcast(Mac(3)));
    Receivers();
    // c claims a's MAC: the frame is dropped, and traffic for the MAC
    // still goes to a.
    Send(c, Broadcast(Mac(1)));
    EXPECT_TRUE(Receivers().empty());
    Send(b, Frame(Mac(1), Mac(2)));
    EXPECT_EQ(Receivers(), std::vector<Endpoint>{a});
    // Once a has idled out, the MAC is free for whoever uses it next.
    now += Relay::kIdle + std::chrono::seconds(1);
    Send(b, Broadcast(Mac(2)));
    Send(c, Broadcast(Mac(1)));
    Receivers();
    Send(b, Frame(Mac(1), Mac(2)));
    EXPECT_EQ(Receivers(), std::vector<Endpoint>{c});
}

TEST_F(RelayTest, EndpointsPerAddressFollowTheSessionsThere) {
    homes.homes = {{a.ip, {1, ""}}, {b.ip, {1, ""}}};
    Send(b, Broadcast(Mac(2)));
    // Ten ports on one address with one session there, each with its own MAC (10 to 19); only
    // kEndpointsPerSession of them are kept.
    for (std::uint16_t port = 2000; port < 2010; ++port)
        Send({a.ip, port}, Broadcast(Mac(10 + port % 10)));
    Receivers();
    EXPECT_EQ(relay.ClientCount(), 1 + Relay::kEndpointsPerSession);
    Send(b, Broadcast(Mac(2)));
    // b's broadcast reaches every kept endpoint of a and nothing else.
    EXPECT_EQ(Receivers().size(), Relay::kEndpointsPerSession);
    // The client table as a whole is capped too.
    for (std::uint32_t i = 0; i < Relay::kMaxClients + 10; ++i) {
        // Each new address gets its own session so that only the table-wide cap, not the
        // per-address one, stops it.
        homes.homes[0x0b000000 + i] = {1, ""};
        Send({0x0b000000 + i, 5}, Frame(Mac(1), Mac(3)));
    }
    EXPECT_EQ(relay.ClientCount(), Relay::kMaxClients);
}

TEST_F(RelayTest, BroadcastsStayInTheSendersGameAndWithinItsBudget) {
    homes.homes = {{a.ip, {1, "Game A"}}, {b.ip, {1, "Game A"}}, {c.ip, {1, "Game B"}}};
    const Endpoint looking{0x0a000004, 1003};
    homes.homes[looking.ip] = {1, ""};
    for (const Endpoint& e : {b, c, looking})
        Send(e, Broadcast(Mac(static_cast<int>(e.ip & 0xFF))));
    Receivers();
    Send(a, Broadcast(Mac(1)));
    // a is in "Game A": b shares it and looking is in no game, while c in "Game B" gets nothing.
    EXPECT_EQ(Receivers(), (std::vector<Endpoint>{b, looking}));
    // The sender pays for every copy: a burst, then its rate.
    const std::string big = Frame(std::string(6, '\xff'), Mac(1), 8000);
    std::size_t copies = 0;
    for (int i = 0; i < 200; ++i) {
        Send(a, big);
        copies += Receivers().size();
    }
    // The bytes forwarded in the first burst stay within kBudgetBurst and fall short of it by less
    // than two frames.
    EXPECT_LE(copies * big.size(), static_cast<std::size_t>(Relay::kBudgetBurst));
    EXPECT_GE(copies * big.size(), static_cast<std::size_t>(Relay::kBudgetBurst) - 2 * big.size());
    // After one second the budget refills by at most kBudgetPerSecond, so the running total stays
    // under burst plus one second's rate.
    now += std::chrono::seconds(1);
    for (int i = 0; i < 200; ++i) {
        Send(a, big);
        copies += Receivers().size();
    }
    EXPECT_LE(copies * big.size(),
              static_cast<std::size_t>(Relay::kBudgetBurst + Relay::kBudgetPerSecond));
}

TEST(ServerConfig, FlagsAreCheckedAndDocumented) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // Each case lists the arguments after the program name and whether parsing must succeed;
    // --state is required except with --help, and --delay-viplist-ms takes an integer from 0 to
    // 60000 in plain decimal.
    const Case cases[] = {
        {{"--state", "/tmp/x"}, true},
        {{"--state=/tmp/x", "--address", "127.0.0.5", "--web-port", "1"}, true},
        {{"--address", "127.0.0.5"}, false},                  // no state
        {{"--state", "/x", "--address", "localhost"}, false}, // not IPv4
        {{"--state", "/x", "--web-port", "70000"}, false},
        {{"--state", "/x", "--http-port"}, false},
        {{"--state", "/x", "--required-version", "a;b"}, false},
        {{"--state", "/x", "--bogus"}, false},
        {{"--help"}, true},
        {{"--state", "/x", "--delay-viplist-ms", "250"}, true},
        {{"--state", "/x", "--delay-viplist-ms=0"}, true},
        {{"--state", "/x", "--delay-viplist-ms", "-1"}, false},
        {{"--state", "/x", "--delay-viplist-ms", "60001"}, false},
        {{"--state", "/x", "--delay-viplist-ms", "1e3"}, false},
        {{"--state", "/x", "--delay-viplist-ms"}, false},
    };
    for (const Case& c : cases) {
        // argv[0] is added so the case lists only the flags.
        std::vector<char*> argv{const_cast<char*>("tarn-server")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        std::string error;
        auto cfg = ParseArgs(static_cast<int>(argv.size()), argv.data(), &error);
        EXPECT_EQ(cfg.has_value(), c.ok) << c.args.front() << " " << error;
    }
    const std::string help = HelpText();
    // Every flag and every admin command word checked here must appear somewhere in the help text.
    for (const char* word :
         {"--address",    "--web-port",         "--http-port",       "--dns-port",   "--state",
          "--lobby-host", "--required-version", "--write-endpoints", "--help",       "notify",
          "chatban",      "chatunban",          "capture",           "address USER", "reauth",
          "expire",       "servertag",          "room-add",          "vip",          "sessions"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(ServerAdmin, HelpAndTheHelpCommandComeFromTheCommandTable) {
    const auto& commands = LobbyServer::AdminCommands();
    ASSERT_FALSE(commands.empty());
    const std::string help = HelpText();
    std::set<std::string> names;
    // Each table entry needs a unique name, a handler and a description, and its name and usage
    // must start a help line after two spaces.
    for (const LobbyServer::AdminCommand& c : commands) {
        EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
        EXPECT_NE(c.handler, nullptr) << c.name;
        EXPECT_NE(std::string(c.help), "") << c.name;
        std::string usage = std::string("\n  ") + c.name;
        if (*c.usage)
            usage += std::string(" ") + c.usage;
        EXPECT_NE(help.find(usage), std::string::npos) << usage;
    }
    EXPECT_NE(help.find("--delay-viplist-ms N   for tests"), std::string::npos);
    // Descriptions stand in one column; long usages put theirs on the next line.
    EXPECT_NE(help.find("  ban USER on|off              refuse logins of an account\n"),
              std::string::npos);
    // A usage too long for the column puts its description on the following line, indented to the
    // description column.
    EXPECT_NE(help.find("  mapstat NAME|FREQ|MINUTES|LAST\n"
                        "                               add or replace a row"),
              std::string::npos);

    Database db;
    SessionStore sessions;
    ServerConfig config;
    // A sink that drops everything the lobby sends, since only admin replies are checked.
    struct : Outbox {
        void Send(Channel, const Endpoint&, std::string_view) override {}
    } out;
    LobbyServer lobby(db, sessions, config, out);
    const auto now = LobbyServer::Clock::now();
    // The help command answers "OK" followed by every other command name, in table order.
    std::string expected = "OK";
    for (const LobbyServer::AdminCommand& c : commands)
        if (std::string(c.name) != "help")
            expected += std::string(" ") + c.name;
    EXPECT_EQ(lobby.Admin("help", now), std::vector<std::string>{expected});
    EXPECT_EQ(lobby.Admin("frobnicate x", now),
              std::vector<std::string>{"ERR unknown command (try help)"});
    EXPECT_EQ(lobby.Admin("sessions", now), std::vector<std::string>{"OK 0"});
    EXPECT_EQ(lobby.Admin("capture nobody sideways", now),
              std::vector<std::string>{"ERR usage: capture USER off|on|pause"});
    EXPECT_EQ(lobby.Admin("chatban nobody", now),
              std::vector<std::string>{"ERR no lobby session for nobody"});
}

TEST(ServerAccounts, StopEndsADelayedVipList) {
    // --delay-viplist-ms holds the answer back, but never past the shutdown.
    QTemporaryDir dir;
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(dir.path().toStdString() + "/tarn.db", &error)) << error;
    SessionStore sessions;
    ServerConfig config;
    // 60000 ms keeps the answer back far longer than the 20-second wait below, so only Stop can
    // make it finish in time.
    config.delayVipListMs = 60000;
    AccountService accounts(db, sessions, config);
    auto answer = std::async(std::launch::async, [&] {
        return accounts.Handle({"viplist.php", {}, {}});
    });
    accounts.Stop();
    // A delayed answer ended by Stop still comes back with status 200.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get().status, 200);
}

// The cases show names of 1 to 16 letters, digits or underscores, and hashes of exactly 128 hex
// characters.
TEST(ServerAccounts, UserNameAndHashRules) {
    for (const char* good : {"a", "Abc_09", "abcdefghijklmnop"})
        EXPECT_TRUE(ValidUserName(good)) << good;
    for (const char* bad : {"", "abcdefghijklmnopq", "a b", "a;b", "\xc3\xa9", "a-b"})
        EXPECT_FALSE(ValidUserName(bad)) << bad;
    EXPECT_TRUE(ValidPasswordHash(std::string(128, 'a')));
    EXPECT_FALSE(ValidPasswordHash(std::string(127, 'a')));
    EXPECT_FALSE(ValidPasswordHash(std::string(128, 'g')));
}

} // namespace
