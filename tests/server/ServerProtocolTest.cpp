// The lobby server in-process against the golden vectors shared with the
// client's tests: it must read the client's messages and answer with exactly
// the bytes the client's dispatcher is tested to read.
#include "Database.h"
#include "LobbyServer.h"
#include "LobbyVectors.h"
#include "Sessions.h"
#include "lobby/LobbyCipher.h"
#include "lobby/LobbyProtocol.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <utility>

using namespace tarn::server;
using tarn::testing::LobbyVector;
using tarn::testing::Vector;

namespace {

// Hex-encodes a byte string so that a failed comparison prints readable bytes instead of raw
// binary. The explicit size keeps embedded zero bytes, which a conversion through a C string would
// cut off.
std::string Hex(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size())).toHex().toStdString();
}

// Gives the same lower-case hex form for a QByteArray, so server output and vector bytes compare
// as equal strings exactly when their bytes match.
std::string Hex(const QByteArray& b) {
    return b.toHex().toStdString();
}

// Turns a message built by the client-side helpers into the UTF-8 bytes a datagram carries,
// because the server takes its input as std::string bytes.
std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// An object-server request is the operation's character followed by its argument. For example,
// FriendInvite with "Ann" gives that one op character, then the three letters of the name.
std::string ObjectRequest(tarn::ObjectOp op, const std::string& rest) {
    return static_cast<char>(op) + rest;
}

// Checks the server's record encoders on their own, with no message flow, against the bytes stored
// in each named vector.
TEST(ServerVectors, RecordsMatchTheVectors) {
    for (const char* name : {"user_batch", "user_batch_cut"}) {
        const LobbyVector v = Vector(name);
        std::vector<BatchEntry> users;
        // Each JSON record becomes one BatchEntry, in the field order room, group, rank, tag,
        // name. The group is the first UTF-16 unit of its string, and the room and rank are
        // narrowed from the JSON integers.
        for (const QJsonValue& value : v.fields.value("records").toArray()) {
            const QJsonObject o = value.toObject();
            users.push_back({static_cast<char16_t>(o.value("room").toInt()),
                             o.value("group").toString().at(0).unicode(),
                             static_cast<std::uint8_t>(o.value("rank").toInt()),
                             o.value("tag").toString().toStdString(),
                             o.value("name").toString().toStdString()});
        }
        // Both the full vector and the "_cut" vector must come out as exactly one datagram, whose
        // bytes must equal the vector's.
        const auto d = UserBatchDatagrams(users);
        ASSERT_EQ(d.size(), 1u) << name;
        EXPECT_EQ(Hex(d[0]), Hex(v.bytes)) << name;
    }
    for (const char* name : {"room_list_s3", "room_list_s2"}) {
        const LobbyVector v = Vector(name);
        // The codes field is stored as hex text in the vector and is decoded to raw bytes before
        // it goes into the HostedRoom. The other six fields are passed as plain strings.
        const HostedRoom r{v.str("name").toStdString(),
                           v.str("players").toStdString(),
                           v.str("max").toStdString(),
                           v.str("password").toStdString(),
                           v.str("weapons").toStdString(),
                           v.str("map").toStdString(),
                           QByteArray::fromHex(v.str("codes").toLatin1()).toStdString()};
        EXPECT_EQ(Hex(RoomListDatagram(r)), Hex(v.bytes)) << name;
    }
    // Only the profile fields that the vector sets are filled in the UserRow. The clan name is
    // passed to ProfileRecord separately rather than read from the row.
    const LobbyVector p = Vector("profile");
    UserRow u;
    u.rank = p.num("rank");
    u.position = p.num("position");
    u.rating = p.num("rating");
    u.lastLogin = p.fields.value("lastLogin").toDouble();
    u.bio = p.str("bio").toStdString();
    EXPECT_EQ(Hex(ProfileRecord(u, p.str("clan").toStdString())), Hex(p.bytes));
}

// One captured send: the channel it left on, the endpoint it went to, and an owned copy of its
// bytes.
struct Sent {
    Channel channel;
    Endpoint to;
    std::string bytes;
};

// An Outbox that records each send instead of transmitting it, so the tests can inspect every
// datagram in the order the server produced them.
class RecordingOutbox : public Outbox {
public:
    void Send(Channel from, const Endpoint& to, std::string_view bytes) override {
        // The string_view is copied into a string, because the caller's buffer need not outlive
        // the call.
        sent.push_back({from, to, std::string(bytes)});
    }
    // Takes what was sent so far.
    std::vector<Sent> Take() { return std::exchange(sent, {}); }
    // Entries are appended in Send order, so index 0 is always the earliest datagram since the
    // last Take.
    std::vector<Sent> sent;
};

// The lobby server with two registered users, Ann (VIP, rank 7, clan
// "Night Owls" with tag NO, bio "hello") and Bob, each with a login session.
class ServerVectorsTest : public ::testing::Test {
protected:
    // The order of the steps matters. The database must be open before users are created, and both
    // users must exist before flags, bio, clan and sessions refer to them. The LobbyServer is
    // built last, from the already-filled database, sessions, config and outbox.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        std::string error;
        ASSERT_TRUE(db_.Open(dir_.path().toStdString() + "/tarn.db", &error)) << error;
        for (const char* name : {"Ann", "Bob"})
            ASSERT_TRUE(db_.CreateUser(name, std::string(128, 'a'), "", 1, "", &error)) << error;
        // This copy of Ann's row is taken before the flags are set. Only its id is used
        // afterwards, so its stale vip and rank values never matter.
        const UserRow ann = *db_.FindUser("Ann");
        ASSERT_TRUE(db_.SetFlag("Ann", "vip", 1));
        ASSERT_TRUE(db_.SetFlag("Ann", "rank", 7));
        ASSERT_TRUE(db_.SetBio(ann.id, "hello"));
        // A zero result from CreateClan fails the setup. Ann's id is passed with the clan name and
        // tag.
        ASSERT_NE(db_.CreateClan("Night Owls", "NO", ann.id, 2), 0u);
        // The server's latest version is set to the version the version_check vector carries, so
        // that message is answered with the version_current vector.
        config_.latestVersion = Vector("version_check").str("version").toStdString();
        // Both log in from 127.0.0.1, where their lobby datagrams come from.
        annLogin_ = *sessions_.Create(ann.id, "Ann", 0x7f000001);
        bobLogin_ = *sessions_.Create(db_.FindUser("Bob")->id, "Bob", 0x7f000001);
        // Each cipher is keyed from its session's passphrase. This lets the test encrypt Bob's
        // messages and decrypt what the server sends to Ann.
        annCipher_.GenerateKey(QString::fromStdString(annLogin_.passphrase));
        bobCipher_.GenerateKey(QString::fromStdString(bobLogin_.passphrase));
        lobby_ = std::make_unique<LobbyServer>(db_, sessions_, config_, out_);
    }

    // A client message: the vector with the vectors' token replaced by the
    // session's.
    static std::string WithToken(const LobbyVector& v, const LoginSession& login) {
        // Every occurrence of the vector's ssid text is replaced with the live session token, so
        // the server can match the hello to a real session.
        return v.text().replace(v.str("ssid"), QString::fromStdString(login.token)).toStdString();
    }
    // Every message is stamped with the single fixed now_, so no step depends on elapsed time.
    void FromAnn(const std::string& bytes) { lobby_->OnLobby(ann_, bytes, now_); }
    void FromBob(const std::string& bytes) { lobby_->OnLobby(bob_, bytes, now_); }
    void FromAnn(const LobbyVector& v) { FromAnn(v.std()); }
    // The encrypted datagram of a client message.
    std::string Encrypted(tarn::LobbyCipher& cipher, const LobbyVector& v) {
        // An encrypted datagram is the Encrypted op character followed by the ciphertext of the
        // whole message text, sent as UTF-8.
        return (tarn::OpChar(tarn::LobbyOp::Encrypted) + cipher.EncryptString(v.text()))
            .toUtf8()
            .toStdString();
    }
    // The plain text of an encrypted message to Ann.
    std::string DecryptedForAnn(const std::string& bytes) {
        // Returns a marker string instead of failing, so a mismatch shows whether the bytes were
        // not encrypted, undecryptable, or simply different. The mid(1) call skips the op
        // character before decrypting.
        const QString text = QString::fromStdString(bytes);
        if (!text.startsWith(tarn::OpChar(tarn::LobbyOp::Encrypted)))
            return "<not encrypted>";
        const auto plain = annCipher_.DecryptString(text.mid(1));
        return plain ? plain->toUtf8().toStdString() : "<undecryptable>";
    }
    // What reached Ann (lobby channel) since the last call, as hex.
    std::vector<std::string> ToAnn() {
        // Drains the whole outbox. Sends to other endpoints are dropped here, not kept for a later
        // call.
        std::vector<std::string> out;
        for (const Sent& s : out_.Take())
            if (s.to == ann_)
                out.push_back(Hex(s.bytes));
        return out;
    }

    QTemporaryDir dir_;
    Database db_;
    SessionStore sessions_;
    ServerConfig config_;
    RecordingOutbox out_;
    std::unique_ptr<LobbyServer> lobby_;
    LoginSession annLogin_, bobLogin_;
    tarn::LobbyCipher annCipher_, bobCipher_;
    // Both endpoints share one address and differ only in port; that is how the server tells Ann's
    // datagrams from Bob's.
    const Endpoint ann_{0x7f000001, 50001}, bob_{0x7f000001, 50002};
    // Captured once per fixture and reused for every call.
    const LobbyServer::Clock::time_point now_ = LobbyServer::Clock::now();
};

TEST_F(ServerVectorsTest, ClientMessagesAreReadAndAnsweredWithTheVectors) {
    const auto hex = [](const char* name) { return Hex(Vector(name).bytes); };
    // A hello carrying a valid token is answered with exactly the keep-alive answer.
    FromAnn(WithToken(Vector("hello"), annLogin_));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("keep_alive_answer")});

    // The room join: Ann's state to everyone, then the user batch to Ann.
    FromAnn(Vector("room_join"));
    EXPECT_EQ(ToAnn(), (std::vector<std::string>{hex("user_state"), hex("user_batch")}));
    FromAnn(Vector("keep_alive"));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("keep_alive_answer")});
    FromAnn(Vector("game_name"));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("game_of_user")});
    FromAnn(Vector("version_check"));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("version_current")});
    FromAnn(Vector("adapter_name"));
    // The adapter name produces no checked datagram. Instead, the first line of the admin
    // "adapters" report must name the adapter from the vector.
    EXPECT_EQ(lobby_->Admin("adapters Ann", now_).front(),
              "adapter " + Vector("adapter_name").str("adapter").toStdString());
    // Discards whatever is left, so Bob's part starts with an empty outbox.
    out_.Take();

    // Bob: a private message and a chat line, both encrypted.
    FromBob(Utf8(tarn::HelloMessage("Bob", QString::fromStdString(bobLogin_.token))));
    FromBob(Utf8(tarn::RoomJoinMessage(3, "Bob")));
    // Throws away the join broadcasts, so the next Take holds only the private message's output.
    out_.Take();
    FromBob(Encrypted(bobCipher_, Vector("private_message")));
    auto sent = out_.Take();
    // The private message produces exactly one datagram, addressed to Ann and readable with Ann's
    // key.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, ann_);
    EXPECT_EQ(Hex(DecryptedForAnn(sent[0].bytes)), hex("private_delivery"));
    FromBob(Encrypted(bobCipher_, Vector("chat")));
    sent = out_.Take();
    ASSERT_EQ(sent.size(), 2u); // both are in room 3
    // Only Ann's copy is decrypted, because Bob's copy would need Bob's key.
    for (const Sent& s : sent) {
        if (s.to == ann_) {
            EXPECT_EQ(Hex(DecryptedForAnn(s.bytes)), hex("chat_line"));
        }
    }

    // A friend invitation from Bob (over the object server) and Ann's
    // answer; a clan invitation from Ann, declined.
    lobby_->OnObject(bob_, ObjectRequest(tarn::ObjectOp::FriendInvite, "Ann"), false, now_);
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("friend_invitation")});
    FromAnn(Vector("accept_friend"));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("joined_friend")});
    FromAnn(Utf8(tarn::InvitationAnswerMessage(true, tarn::InviteKind::Clan, "CNight Owls")));
    // Answering a clan invitation that was never sent produces no datagram for Ann.
    EXPECT_TRUE(ToAnn().empty()) << "no invitation, no answer";
    // This invitation message is assembled by hand, from the Invitation op character and a text
    // argument.
    FromAnn(Utf8(tarn::OpChar(tarn::LobbyOp::Invitation) + QStringLiteral("CBob")));
    sent = out_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, bob_);
    // Compared as plain text, so the clan invitation to Bob is sent unencrypted.
    EXPECT_EQ(QString::fromStdString(sent[0].bytes),
              tarn::ClanInvitationMessage("Night Owls", "Ann"));
    FromBob(Vector("decline_clan").std());
    EXPECT_TRUE(out_.Take().empty());
    // After the decline, Bob's clan tag is still empty.
    EXPECT_EQ(db_.ClanTagOf(db_.FindUser("Bob")->id), "");

    // The room list.
    ASSERT_EQ(lobby_->Admin("room-add S3: Tourney|4|16|no|All|Frostfire|0102", now_).back(), "OK");
    // Room lists are requested through their own entry point, and the answer must leave on the
    // RoomList channel.
    lobby_->OnRoomList(ann_, Vector("room_list_request").std(), now_);
    sent = out_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::RoomList);
    EXPECT_EQ(Hex(sent[0].bytes), hex("room_list_s3"));

    // The profile answer of the object server.
    lobby_->OnObject(ann_, ObjectRequest(tarn::ObjectOp::Profile, "Ann"), false, now_);
    sent = out_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::Object);
    EXPECT_EQ(Hex(sent[0].bytes), hex("profile_answer"));

    // Logout ends the session.
    FromAnn(Vector("logout"));
    // After Ann logs out, only Bob remains a client.
    EXPECT_EQ(lobby_->ClientCount(), 1u);
}

TEST_F(ServerVectorsTest, AdminCommandsSendTheVectors) {
    const auto hex = [](const char* name) { return Hex(Vector(name).bytes); };
    FromAnn(WithToken(Vector("hello"), annLogin_));
    out_.Take();
    struct Case {
        std::string command;
        const char* vector;
        bool encrypted;
    };
    // Each case names an admin command, the vector its single datagram must equal, and whether
    // that datagram must first be decrypted with Ann's key.
    const Case cases[] = {
        {"notify Ann " + Vector("notification").str("text").toStdString(), "notification", true},
        {"chatban Ann", "command_chat_ban", true},
        {"address Ann 2 " + Vector("server_address").str("address").toStdString(), "server_address",
         true},
        {"tick Ann 5", "tick_request", false},
        {"reauth Ann", "reauthenticate", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lobby_->Admin(c.command, now_).back(), "OK") << c.command;
        const auto sent = out_.Take();
        ASSERT_EQ(sent.size(), 1u) << c.command;
        EXPECT_EQ(c.encrypted ? Hex(DecryptedForAnn(sent[0].bytes)) : Hex(sent[0].bytes),
                  hex(c.vector))
            << c.command;
    }
    // The client's answer to the re-authentication request keeps a live
    // session and ends an expired one.
    FromAnn(WithToken(Vector("reauth_hello"), annLogin_));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("keep_alive_answer")});
    // Expiring the session makes the server send the reauthenticate request. The next reauth hello
    // then gets session_expired, and Ann is dropped, leaving zero clients because Bob never logged
    // in during this test.
    EXPECT_EQ(lobby_->Admin("expire Ann", now_).back(), "OK");
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("reauthenticate")});
    FromAnn(WithToken(Vector("reauth_hello"), annLogin_));
    EXPECT_EQ(ToAnn(), std::vector<std::string>{hex("session_expired")});
    EXPECT_EQ(lobby_->ClientCount(), 0u);
}

} // namespace
