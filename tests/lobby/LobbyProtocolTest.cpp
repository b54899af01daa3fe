// The lobby vocabulary against the golden vectors shared with the service's
// tests: the client's messages byte for byte (built directly and sent by the
// session), and the service's messages read by the vocabulary's readers and
// by the dispatcher.
#include "LobbyTestSupport.h"
#include "LobbyVectors.h"

#include "lobby/Dispatcher.h"
#include "lobby/LobbyProtocol.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

using namespace tarn;
using namespace tarn::testing;

namespace {

// Each builder takes its inputs from the fields of the golden vector with the same name. After
// conversion to UTF-8, its result must equal that vector's bytes exactly. The name is streamed on
// failure, so a broken case names itself.
TEST(LobbyVocabulary, ClientMessagesMatchTheVectors) {
    using Build = std::function<QString(const LobbyVector&)>;
    // Pairing each vector name with a lambda lets one loop check every builder against its vector.
    // The cases are kept in written order.
    const std::pair<const char*, Build> cases[] = {
        {"hello", [](const LobbyVector& v) { return HelloMessage(v.str("user"), v.str("ssid")); }},
        {"reauth_hello",
         [](const LobbyVector& v) { return ReauthHelloMessage(v.str("user"), v.str("ssid")); }},
        {"room_join",
         [](const LobbyVector& v) { return RoomJoinMessage(v.num("room"), v.str("user")); }},
        {"room_rejoin", [](const LobbyVector& v) { return RoomJoinMessage(v.num("room")); }},
        {"keep_alive", [](const LobbyVector& v) { return KeepAliveMessage(v.str("user")); }},
        {"logout", [](const LobbyVector& v) { return LogoutMessage(v.str("user")); }},
        {"game_name", [](const LobbyVector& v) { return GameNameMessage(v.str("game")); }},
        {"game_name_clear", [](const LobbyVector&) { return GameNameMessage(QString()); }},
        {"adapter_name", [](const LobbyVector& v) { return AdapterNameMessage(v.str("adapter")); }},
        {"tick_unknown",
         [](const LobbyVector& v) {
             // The vector stores the tick as a number. It is narrowed to one UTF-16 unit here
             // because the builder takes a character, not an integer.
             return TickUnknownMessage(QChar(static_cast<char16_t>(v.num("tick"))));
         }},
        {"chat", [](const LobbyVector& v) { return ChatMessage(v.num("room"), v.str("text")); }},
        {"version_check",
         [](const LobbyVector& v) { return VersionCheckMessage(v.str("version")); }},
        {"accept_friend",
         [](const LobbyVector& v) {
             // The first argument picks accept or decline and the kind picks friend or clan. This
             // vector pins the accept-friend combination only.
             return InvitationAnswerMessage(true, InviteKind::Friend, v.str("notification"));
         }},
        {"decline_clan",
         [](const LobbyVector& v) {
             // The decline-clan combination, with the notification text carried through unchanged.
             return InvitationAnswerMessage(false, InviteKind::Clan, v.str("notification"));
         }},
        {"private_message",
         [](const LobbyVector& v) {
             // The argument order is sender, recipient, text, and it must match the field order
             // the vector's bytes expect.
             return PrivateMessage(v.str("sender"), v.str("recipient"), v.str("text"));
         }},
    };
    // Each vector is loaded once and shared by the builder and the comparison.
    for (const auto& [name, build] : cases) {
        const LobbyVector v = Vector(name);
        // Comparing UTF-8 bytes rather than QStrings means both the characters and their encoding
        // must match the vector.
        EXPECT_EQ(build(v).toUtf8(), v.bytes) << name;
    }
    // These three are byte arrays already and take no fields, so they are compared with no
    // conversion.
    EXPECT_EQ(RoomListRequest(), Vector("room_list_request").bytes);
    EXPECT_EQ(RelayPing(), Vector("relay_ping").bytes);
    EXPECT_EQ(RelayPingReply(), Vector("relay_ping_reply").bytes);
}

// The service-side builders are checked the same way. Each one reproduces a vector that the
// dispatcher test further down feeds back into the client.
TEST(LobbyVocabulary, ServiceMessagesMatchTheVectors) {
    // The vocabulary builds the service's side too; the service's own tests
    // check that the running service sends exactly these.
    using Build = std::function<QString(const LobbyVector&)>;
    const std::pair<const char*, Build> cases[] = {
        {"keep_alive_answer", [](const LobbyVector&) { return KeepAliveAnswerMessage(); }},
        {"session_expired", [](const LobbyVector&) { return SessionExpiredMessage(); }},
        {"reauthenticate", [](const LobbyVector&) { return ReauthenticateMessage(); }},
        {"user_state",
         [](const LobbyVector& v) {
             // The rank is narrowed to a byte. The member group is the first character of the
             // vector's "group" string.
             return UserStateMessage(v.num("room"), static_cast<std::uint8_t>(v.num("rank")),
                                     v.str("group").at(0), v.str("name"));
         }},
        {"game_of_user",
         [](const LobbyVector& v) { return GameOfUserMessage(v.str("name"), v.str("game")); }},
        {"notification", [](const LobbyVector& v) { return NotificationMessage(v.str("text")); }},
        {"command_chat_ban",
         [](const LobbyVector&) { return CommandMessage(LobbyCommand::ChatBan); }},
        {"server_address",
         [](const LobbyVector& v) {
             // The vector's numeric target is cast straight to AddressTarget, so the stored number
             // must be a valid enumerator value.
             return ServerAddressMessage(static_cast<AddressTarget>(v.num("target")),
                                         v.str("address"));
         }},
        {"tick_request",
         [](const LobbyVector& v) {
             // The service builds the tick request from a byte-sized number, unlike the client's
             // tick answer, which takes a character.
             return TickRequestMessage(static_cast<std::uint8_t>(v.num("tick")));
         }},
        {"version_update", [](const LobbyVector&) { return VersionAnswerMessage(true); }},
        {"version_current", [](const LobbyVector&) { return VersionAnswerMessage(false); }},
        {"private_delivery",
         [](const LobbyVector& v) {
             // A delivery carries the sender and text only, since the recipient is whoever
             // receives it.
             return PrivateDeliveryMessage(v.str("sender"), v.str("text"));
         }},
        {"chat_line",
         [](const LobbyVector& v) { return ChatLineMessage(v.num("room"), v.str("line")); }},
        {"clan_invitation",
         [](const LobbyVector& v) {
             // The clan name comes before the inviter in the argument list.
             return ClanInvitationMessage(v.str("clan"), v.str("inviter"));
         }},
        {"friend_invitation",
         [](const LobbyVector& v) { return FriendInvitationMessage(v.str("inviter")); }},
        {"joined_friend",
         [](const LobbyVector& v) { return JoinedMessage(InviteKind::Friend, v.str("name")); }},
    };
    // This loop repeats the byte-for-byte check from the client test, now over the service's
    // messages.
    for (const auto& [name, build] : cases) {
        const LobbyVector v = Vector(name);
        EXPECT_EQ(build(v).toUtf8(), v.bytes) << name;
    }
}

// The readers turn vector text back into fields. The expected user and ssid values are the ones
// the hello vectors were built from.
TEST(LobbyVocabulary, ReadersOfTheClientMessages) {
    const auto hello = ReadHello(Vector("hello").text());
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->user, "Ann");
    EXPECT_EQ(hello->ssid, "tok9");
    // The reauth flag is the only thing that tells the two hellos apart, since both carry the same
    // user and ssid.
    EXPECT_FALSE(hello->reauth);
    const auto reauth = ReadHello(Vector("reauth_hello").text());
    ASSERT_TRUE(reauth);
    EXPECT_EQ(reauth->user, "Ann");
    EXPECT_EQ(reauth->ssid, "tok9");
    EXPECT_TRUE(reauth->reauth);

    const auto join = ReadRoomJoin(Vector("room_join").text());
    ASSERT_TRUE(join);
    EXPECT_EQ(join->room, 3);
    EXPECT_EQ(join->user, "Ann");
    // The rejoin form carries only the room. The reader accepts it and leaves the user empty
    // instead of refusing it.
    const auto rejoin = ReadRoomJoin(Vector("room_rejoin").text());
    ASSERT_TRUE(rejoin);
    EXPECT_EQ(rejoin->room, 3);
    EXPECT_TRUE(rejoin->user.isEmpty());

    // ReadPayload is told which operation to expect, and it yields the text that follows that
    // operation.
    EXPECT_EQ(ReadPayload(Vector("keep_alive").text(), LobbyOp::KeepAlive), "Ann");
    EXPECT_EQ(ReadPayload(Vector("logout").text(), LobbyOp::Logout), "Ann");
    EXPECT_EQ(ReadPayload(Vector("game_name").text(), LobbyOp::GameName),
              Vector("game_name").str("game"));
    // A cleared game name reads as a present but empty payload. That is distinct from the refused
    // read expected further down.
    EXPECT_EQ(ReadPayload(Vector("game_name_clear").text(), LobbyOp::GameName), "");

    // The private message yields three fields, read in the same order the builder writes them.
    const auto pm = ReadPrivateMessage(Vector("private_message").text());
    ASSERT_TRUE(pm);
    EXPECT_EQ(pm->sender, "Bob");
    EXPECT_EQ(pm->recipient, "Ann");
    EXPECT_EQ(pm->text, "hi there");

    // Malformed or foreign input is refused, never read past its end.
    const QString bad[] = {"",
                           ctl(5),
                           ctl(5) + ";Ann;tok9",
                           ctl(5) + ";Ann",
                           ctl(2) + "x;Ann;tok9;",
                           ctl(4) + ";Bob;Ann;" + ctl(1),
                           ctl(4) + ";Bob;Ann" + ctl(1) + "x" + ctl(1)};
    // Every bad input goes to both readers. The list mixes empty text, an operation with no
    // fields, fields cut short, another operation, and separators in the wrong place, and each
    // must be refused.
    for (const QString& b : bad) {
        EXPECT_FALSE(ReadHello(b)) << b.toStdString();
        EXPECT_FALSE(ReadPrivateMessage(b)) << b.toStdString();
    }
    // A join without its room, or one led by a different code, is refused.
    EXPECT_FALSE(ReadRoomJoin(ctl(2)));
    EXPECT_FALSE(ReadRoomJoin(ctl(8) + ctl(3)));
    // A payload under another operation is refused, even though the text after it would be a valid
    // user.
    EXPECT_FALSE(ReadPayload(ctl(9) + "Ann", LobbyOp::KeepAlive));
}

// Builds batch records from vector JSON. Braces fill the fields in the order room, group (its
// first character), rank (narrowed to a byte), tag, name. A missing number key reads as 0 and a
// missing string key as empty text.
std::vector<TUserBatchRecord> Records(const QJsonArray& array) {
    std::vector<TUserBatchRecord> out;
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        out.push_back({o.value("room").toInt(), o.value("group").toString().at(0),
                       static_cast<std::uint8_t>(o.value("rank").toInt()),
                       o.value("tag").toString(), o.value("name").toString()});
    }
    return out;
}

// Compares field by field and streams the index, so a failure names the record. ASSERT on the
// sizes stops the function before the loop could index past the shorter list.
void ExpectSameRecords(const std::vector<TUserBatchRecord>& got,
                       const std::vector<TUserBatchRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].room, want[i].room) << i;
        EXPECT_EQ(got[i].memberGroup, want[i].memberGroup) << i;
        EXPECT_EQ(got[i].rank, want[i].rank) << i;
        EXPECT_EQ(got[i].tag, want[i].tag) << i;
        EXPECT_EQ(got[i].name, want[i].name) << i;
    }
}

// For both vectors, the records must build into a single datagram equal to the vector's bytes.
// Parsing those bytes must give back the expected records.
TEST(LobbyVocabulary, UserBatchBothWays) {
    for (const char* name : {"user_batch", "user_batch_cut"}) {
        SCOPED_TRACE(name);
        const LobbyVector v = Vector(name);
        const auto records = Records(v.fields.value("records").toArray());
        const QByteArrayList built = UserBatchDatagrams(records);
        ASSERT_EQ(built.size(), 1);
        EXPECT_EQ(built[0], v.bytes);
        // The cut vector provides a separate "read" list because what is parsed back differs from
        // what was built. Other vectors expect their own records back.
        const QJsonArray read = v.fields.contains("read") ? v.fields.value("read").toArray()
                                                          : v.fields.value("records").toArray();
        ExpectSameRecords(ParseUserBatch(v.bytes), Records(read));
    }
    // 300 users: 256 and 44 records; none: no datagram.
    const std::vector<TUserBatchRecord> many(300, TUserBatchRecord{4, u'm', 0, "", "u"});
    const QByteArrayList d = UserBatchDatagrams(many);
    ASSERT_EQ(d.size(), 2);
    // Each record takes 24 bytes after a 2-byte head. For the full first datagram that is 2 + 256
    // × 24 = 6146 bytes.
    EXPECT_EQ(d[0].size(), 2 + 256 * 24);
    // The count byte of the first datagram holds 255 for its 256 records.
    EXPECT_EQ(static_cast<std::uint8_t>(d[0][1]), 255);
    // The remaining 44 records give 2 + 44 × 24 = 1058 bytes.
    EXPECT_EQ(d[1].size(), 2 + 44 * 24);
    EXPECT_EQ(ParseUserBatch(d[0]).size(), 256u);
    // An empty record list produces no datagram at all, not an empty one.
    EXPECT_TRUE(UserBatchDatagrams({}).isEmpty());
    // A count beyond the datagram yields the whole records only.
    QByteArray cut = Vector("user_batch_cut").bytes;
    // The count byte is raised to 9 and the last byte is dropped. The datagram now claims more
    // records than it holds, and its last record is incomplete.
    cut[1] = char(9);
    cut.chop(1);
    // Only the one record that is still whole is returned, and nothing is read past the end.
    EXPECT_EQ(ParseUserBatch(cut).size(), 1u);
    // A datagram of one byte has no room for records and yields none.
    EXPECT_TRUE(ParseUserBatch(QByteArray(1, char(3))).empty());
}

// Room lists are checked both ways for the two name styles the vectors cover.
TEST(LobbyVocabulary, GameRoomDatagramBothWays) {
    for (const char* name : {"room_list_s3", "room_list_s2"}) {
        SCOPED_TRACE(name);
        const LobbyVector v = Vector(name);
        // Text fields become Latin-1 bytes. The map codes are stored as hex text in the vector and
        // decoded to raw bytes here.
        const TGameRoom room{v.str("name").toLatin1(),
                             v.str("players").toLatin1(),
                             v.str("max").toLatin1(),
                             v.str("password").toLatin1(),
                             v.str("weapons").toLatin1(),
                             v.str("map").toLatin1(),
                             QByteArray::fromHex(v.str("codes").toLatin1())};
        EXPECT_EQ(RoomListDatagram(room), v.bytes);
        const auto read = ReadRoomListDatagram(v.bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name, room.name);
        EXPECT_EQ(read->players, room.players);
        EXPECT_EQ(read->maxPlayers, room.maxPlayers);
        EXPECT_EQ(read->password, room.password);
        EXPECT_EQ(read->weapons, room.weapons);
        EXPECT_EQ(read->map, room.map);
        EXPECT_EQ(read->mapCodes, room.mapCodes);
    }
    // The name is cut to 21 bytes.
    TGameRoom longName{QByteArray(30, 'n'), "1", "8", "pw", "All", "Blizzard", "\x01\x02"};
    // A 30-byte name survives the round trip as its first 21 bytes.
    EXPECT_EQ(ReadRoomListDatagram(RoomListDatagram(longName))->name, QByteArray(21, 'n'));

    struct Case {
        QByteArray raw;
        bool ok;
        QByteArray name, codes;
    };
    // Every case starts with the room-list request bytes, then byte 1 and ';', so the cases differ
    // only in the fields after that header.
    const QByteArray head = Vector("room_list_request").bytes + char(1) + ';';
    // An empty or unterminated name is refused, while missing later fields are accepted. How codes
    // are read depends on the name's prefix. Unterminated codes under a plain name are dropped,
    // "CA: " names take codes up to the last byte, and "S3: " codes stop at the zero byte.
    const Case cases[] = {
        {head + ";1;8;;;;01;", false, {}, {}},                // empty name
        {head + "Casual", false, {}, {}},                     // name without closing ";"
        {head + "Casual;1;8", true, "Casual", {}},            // fields missing
        {head + "Casual;1;8;;;;0102", true, "Casual", {}},    // S2 codes without closing ";"
        {head + "CA: X;1;8;;;;0102;", true, "CA: X", "0102"}, // S3/CA: up to the last byte
        {head + "S3: X;1;8;;;;01" + QByteArray(1, '\0') + "2;", true, "S3: X", "01"},
        {head + "S3: X;1;8;;;;", true, "S3: X", {}},
    };
    for (const Case& c : cases) {
        const auto read = ReadRoomListDatagram(c.raw);
        // ASSERT stops the loop at the first case whose acceptance is wrong, so the field checks
        // run only where a read was expected.
        ASSERT_EQ(read.has_value(), c.ok) << c.raw.toHex().toStdString();
        if (read) {
            EXPECT_EQ(read->name, c.name);
            EXPECT_EQ(read->mapCodes, c.codes) << c.raw.toHex().toStdString();
        }
    }
}

// The profile record is written from the vector's fields, and reading it back must restore every
// field.
TEST(LobbyVocabulary, ProfileRecordBothWays) {
    const LobbyVector v = Vector("profile");
    TProfile p;
    p.Rank = static_cast<std::uint8_t>(v.num("rank"));
    p.Position = static_cast<std::uint16_t>(v.num("position"));
    p.Rating = v.num("rating");
    p.LastLogin = v.fields.value("lastLogin").toDouble();
    p.Bio = v.str("bio");
    p.Clan = v.str("clan");
    EXPECT_EQ(WriteProfileRecord(p), v.bytes);
    const auto read = ReadProfileRecord(
        std::span(reinterpret_cast<const std::uint8_t*>(v.bytes.constData()), v.bytes.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Rank, p.Rank);
    EXPECT_EQ(read->Position, p.Position);
    EXPECT_EQ(read->Rating, p.Rating);
    // LastLogin is a double compared exactly, so the round trip must keep its value bit for bit.
    EXPECT_EQ(read->LastLogin, p.LastLogin);
    EXPECT_EQ(read->Bio, p.Bio);
    EXPECT_EQ(read->Clan, p.Clan);

    const LobbyVector answer = Vector("profile_answer");
    // The profile answer message carries the same record. Reading it must recover the vector's
    // rank, bio and clan.
    const auto fromAnswer = ReadProfileAnswer(answer.bytes);
    ASSERT_TRUE(fromAnswer);
    EXPECT_EQ(fromAnswer->Rank, answer.num("rank"));
    EXPECT_EQ(fromAnswer->Bio, answer.str("bio"));
    EXPECT_EQ(fromAnswer->Clan, answer.str("clan"));
    TProfile again = *fromAnswer;
    // Writing the profile read from the answer back out must reproduce the answer's bytes exactly.
    EXPECT_EQ(ProfileAnswer(again), answer.bytes);

    // Too short, another answer, a bio longer than its field.
    EXPECT_FALSE(ReadProfileAnswer(answer.bytes.left(452)));
    // At 453 bytes this input is past the length refused above, so it is refused for its content,
    // as an answer of another kind.
    EXPECT_FALSE(ReadProfileAnswer(QByteArray(453, '\x05')));
    p.Bio = QString(300, QLatin1Char('b'));
    const QByteArray longBio = WriteProfileRecord(p);
    // A 300-character bio does not grow the record, which stays at its fixed 451 bytes.
    ASSERT_EQ(longBio.size(), 451);
    // Byte 15 holds 255 for the oversized bio, so the stored length is capped at one byte's
    // maximum.
    EXPECT_EQ(static_cast<std::uint8_t>(longBio[15]), 255);
}

// ---- Through the session and the dispatcher ----

// A session logged in as the vectors' user, room 3.
struct VectorLobby : Lobby {
    // The user and ssid are set from the hello vector before LoggedIn. Messages the session builds
    // without arguments therefore carry the vectors' values.
    explicit VectorLobby(const QString& host) : Lobby(host, false) {
        session.CurrentUser = Vector("hello").str("user");
        session.LoginInfo.Ssid = Vector("hello").str("ssid");
        session.LoggedIn();
    }
};

TEST(LobbyVocabulary, TheSessionSendsTheVectors) {
    VectorLobby lobby(QStringLiteral("127.3.0.121"));
    TLobbySession& s = lobby.session;
    // Built with no arguments, the session's messages use its current user and room. Passing false
    // gives the rejoin form without the user.
    EXPECT_EQ(s.HelloMessage().toUtf8(), Vector("hello").bytes);
    EXPECT_EQ(s.RoomJoinMessage().toUtf8(), Vector("room_join").bytes);
    EXPECT_EQ(s.RoomJoinMessage(false).toUtf8(), Vector("room_rejoin").bytes);

    // A keep-alive tick while the console plays.
    lobby.ops.gameName = Vector("game_name").str("game");
    // One timer tick while a game name is set must send the game name first, then the keep-alive.
    s.Timer1Timer();
    EXPECT_EQ(lobby.sent(2),
              (QByteArrayList{Vector("game_name").bytes, Vector("keep_alive").bytes}));

    // The re-authentication request is answered with the re-authentication hello.
    lobby.inbound(Vector("reauthenticate").bytes);
    // The reauthenticate request must be answered with exactly one datagram, the reauth hello.
    EXPECT_EQ(lobby.sent(1), QByteArrayList{Vector("reauth_hello").bytes});
    // A tick the replay table does not hold.
    lobby.inbound(Vector("tick_request").bytes);
    // A tick request for a tick the replay table does not hold is answered with the tick-unknown
    // message.
    EXPECT_EQ(lobby.sent(1), QByteArrayList{Vector("tick_unknown").bytes});
    // The adapter list on request.
    lobby.ops.adapters = QStringList{Vector("adapter_name").str("adapter")};
    // The adapter request arrives through the encrypted path, built by the same vocabulary the
    // service uses.
    lobby.inboundEncrypted(CommandMessage(LobbyCommand::ListAdapters));
    EXPECT_EQ(lobby.sent(1), QByteArrayList{Vector("adapter_name").bytes});

    s.logout();
    // Only the first datagram sent on logout is checked, and it must be the logout message.
    EXPECT_EQ(lobby.sent(1).front(), Vector("logout").bytes);
}

// Each service vector goes through the dispatcher, and the resulting session state and recorded UI
// calls are checked.
TEST(LobbyVocabulary, TheDispatcherReadsTheVectors) {
    VectorLobby lobby(QStringLiteral("127.3.0.122"));
    TLobbySession& s = lobby.session;
    RecordingOps& ops = lobby.ops;

    // The counter is set to a nonzero value first, so the check below shows that the answer resets
    // it.
    s.MissedKeepAlives = 3;
    lobby.inbound(Vector("keep_alive_answer").bytes);
    EXPECT_EQ(s.MissedKeepAlives, 0);

    lobby.inbound(Vector("user_state").bytes);
    // The user-state vector creates Ann with room 3, rank 7 and group 'v', and adds her to the UI
    // list.
    const TUsers* ann = s.Users.find("Ann");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->Chatroom, 3);
    EXPECT_EQ(ann->Rank, 7);
    EXPECT_EQ(ann->MemberGroup, QChar(u'v'));
    EXPECT_TRUE(ops.listItems.contains("Ann"));

    lobby.inbound(Vector("user_batch").bytes);
    // The batch then updates the existing user's tag.
    EXPECT_EQ(s.Users.find("Ann")->tag, "NO");

    ops.calls.clear();
    lobby.inbound(Vector("game_of_user").bytes);
    // Recorded calls take the form "Name:" followed by the arguments joined with '|'.
    EXPECT_EQ(ops.calls, QStringList{"UIGameUpdate:Ann|" + Vector("game_of_user").str("game")});

    struct Case {
        const char* vector;
        bool encrypted;
        QStringList calls;
    };
    // The encrypted flag picks the path. Encrypted cases are fed as vector text, the others as raw
    // bytes.
    const Case cases[] = {
        {"notification", true, {"RemoteNotification:TARN|Server restarts soon"}},
        {"command_chat_ban", true, {"AddToChatScreen:Chat disable for 5 minutes due to spamming."}},
        {"private_delivery", true, {"AddPM:Bob|hi there", "AddNotify:1|Bob"}},
        {"chat_line",
         true,
         {"AddToChatScreen:" + ChatTimeText(lobby.clock) + " Bob: hello all",
          "AddToStringList:3|" + ChatTimeText(lobby.clock) + " Bob: hello all"}},
        {"clan_invitation", false, {"AddClanInv:Night Owls|Bob"}},
        {"friend_invitation", false, {"AddFriendInv:Bob"}},
        {"joined_friend",
         false,
         {"AddToChatScreen:You are now friends with Bob! To view your friends list click "
          "community button in the top menu and click Friends."}},
        {"version_current",
         false,
         {"AddToChatScreen:Your version of TARN is the most recent and no new update is "
          "available at the monent."}},
        {"room_list_s3", false, {"AddToRoomList:" + Vector("room_list_s3").bytes.toHex()}},
    };
    for (const Case& c : cases) {
        ops.calls.clear();
        const LobbyVector v = Vector(c.vector);
        if (c.encrypted)
            lobby.inboundEncrypted(v.text());
        else
            lobby.inbound(v.bytes);
        // Clearing the calls before each case means every list holds only that one vector's
        // effects, in order.
        EXPECT_EQ(ops.calls, c.calls) << c.vector;
    }
    // The chat-ban command earlier in the table has switched chat off.
    EXPECT_FALSE(s.ChatAllowed);
    ops.calls.clear();
    lobby.inbound(Vector("version_update").bytes);
    // The update-available answer must ask for the auto-update dialog exactly once.
    ASSERT_EQ(ops.named("ShowAutoUpdate").size(), 1);

    lobby.inboundEncrypted(Vector("server_address").text());
    // The server-address message updates the session's stored S2 server IP.
    EXPECT_EQ(s.Addresses().S2ServerIP, Vector("server_address").str("address"));

    s.ReloginPending = true;
    // With a relogin pending, a session-expired message leaves the session logged out.
    lobby.inbound(Vector("session_expired").bytes);
    EXPECT_FALSE(s.IsLoggedIn);
}

} // namespace
