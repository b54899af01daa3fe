#pragma once
// The lobby protocol's vocabulary, shared by the client (session, dispatcher,
// windows, LAN bridge) and the reference service: the operation codes and
// their sub-codes, builders and readers of the messages both sides exchange,
// and the binary records (user batch, game room datagram, profile).
//
// A lobby message is text whose first character is the operation code; the
// service's messages carry a sub-code as second character. Texts travel as
// UTF-8 (U+0001 and U+0004 encrypted, see TLobbySession::DataToSend). Binary
// records are built with ByteWriter and read with ByteReader. Every reader
// takes hostile input: too short or malformed input yields nullopt (or the
// whole records only), never a read past the end.
//
// This file is the one place where the codes are spelled as numbers; the
// test test_lobby_codes_check keeps raw codes out of the rest of the tree.

#include <QByteArray>
#include <QByteArrayList>
#include <QChar>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarn {

class ByteReader;
class ByteWriter;

// Operation codes, the first character of every lobby message. Codes whose
// meaning depends on the direction have one name per direction ("out": the
// client sends it, "in": the service sends it).
enum class LobbyOp : char16_t {
    Chat = 0x01,            // both ways, encrypted: chat line, room code as sub-code
    RoomJoin = 0x02,        // out: room join, room character and user name
    UserState = 0x02,       // in: one user's room, rank, member group and name
    UserBatch = 0x03,       // in: binary user records, record count - 1 as sub-code
    PrivateMessage = 0x04,  // out, encrypted: private message
    Hello = 0x05,           // out: hello / answer to a re-authentication request
    SessionExpired = 0x05,  // in: the session has ended (honoured after Reauthenticate)
    Encrypted = 0x06,       // framing: U+0006 + Base64 of the ciphertext
    Notification = 0x06,    // in, inside an encrypted datagram: notification text
    Reauthenticate = 0x07,  // in: asks for the re-authentication hello
    KeepAlive = 0x08,       // out: keep-alive with the user name; also the relay ping
    KeepAliveAnswer = 0x08, // in: answer to a keep-alive or a hello
    Logout = 0x09,          // out: logout with the user name
    PrivateDelivery = 0x09, // in: private message from another user
    RoomList = 0x0A,        // out to port 3758: room-list request; in: one game room
    Command = 0x0B,         // in, encrypted: service command, LobbyCommand as sub-code
    AdapterName = 0x0B,     // out: one capture adapter name (answer to ListAdapters)
    GameName = 0x0C,        // out: the game room the console plays in (none: code alone)
    GameOfUser = 0x0C,      // in: the game room of another user
    Tick = 0x0D,            // in: tick request; out: the replayed message of that tick
    TickUnknown = 0x0E,     // out: tick number not in the replay table
    VersionCheck = 0x11,    // out: client version; in: answer, VersionAnswer as sub-code
    PingReply = 0x12,       // from a game relay: answer to the relay ping
    Invitation = 0x13,      // both ways: clan or friend invitation, InviteKind as sub-code
    Accept = 0x14,          // out: accept an invitation
    ServerAddress = 0x14,   // in, encrypted: address change, AddressTarget as sub-code
    Decline = 0x15,         // out: decline an invitation
    Joined = 0x15,          // in: joined a clan or became friends, InviteKind as sub-code
};

// The highest operation code the dispatcher acts on.
inline constexpr LobbyOp kLastLobbyOp = LobbyOp::Joined;

// Sub-codes of LobbyOp::Command.
enum class LobbyCommand : char16_t {
    CaptureOff = 0x01,    // switch capture off
    CaptureOn = 0x02,     // switch capture on, select the saved adapter again
    ChatBan = 0x03,       // chat disabled for 5 minutes
    ChatUnban = 0x04,     // chat allowed again
    ServerTag = 0x05,     // payload: two characters, then the tag (up to 8)
    RemoveConsole = 0x06, // payload ends with 12 hex digits of a console MAC
    ListAdapters = 0x07,  // answer with one AdapterName message per adapter
    SelectAdapter = 0x08, // payload: the adapter list index as one decimal digit
    PauseCapture = 0x09,  // capture off for 30 seconds
};

// Sub-codes of LobbyOp::ServerAddress: which address the payload replaces.
enum class AddressTarget : char16_t {
    Lobby = 0x01,    // LobbyServerIP
    S2Relay = 0x02,  // S2ServerIP
    CaRelay = 0x03,  // CaServerIP
    AllThree = 0x04, // the three above
    Backup = 0x05,   // BackUpServerIP, also saved as the fallback web address
    WebBase = 0x06,  // WebBaseURL
};

// Sub-codes of LobbyOp::VersionCheck answers.
enum class VersionAnswer : char16_t {
    UpdateAvailable = 0x01, // an optional update is offered
    UpToDate = 0x02,        // any other sub-code reads the same
};

// Sub-codes of invitations, their answers and LobbyOp::Joined.
enum class InviteKind : char16_t {
    Clan = u'C',
    Friend = u'F',
};

// Room codes (sub-code of chat lines, character of room joins and states).
enum class LobbyRoom : int {
    Socom2 = 1,  // "SOCOM2"
    Socom3 = 2,  // "SOCOM3/CA"
    General = 3, // "General Chat"
    NoRoom = 4,  // not in a chat room (offline, logged out)
    Psp = 5,     // "SOCOM PSP"
};
// 1, 2, 3, 4 or 5.
bool IsLobbyRoom(int room);
// The rooms with a chat (and a history): 1, 2, 3 and 5.
bool IsChatRoom(int room);

// The sub-code the service puts where an operation needs none, and the
// re-authentication hello's second character.
inline constexpr char16_t kNoSubCode = 0x01;
// Field separator of private messages and game-of-user messages.
inline constexpr QChar kFieldMark = QChar(char16_t{0x01});

// Operation codes of the object server (UDP 40000), byte 0 of its binary
// requests and answers.
enum class ObjectOp : std::uint8_t {
    Profile = 0x01,      // request: user name; answer: 2 header bytes + TProfile
    ProfileEdit = 0x02,  // request: Ssid (short string 40) + profile text (short string 255)
    MyClans = 0x05,      // with kMyClansSub: request Ssid; answer: six clan slots
    ClanInvite = 0x08,   // request: user name
    RemoveFriend = 0x10, // request: user name
    FriendInvite = 0x12, // request: user name
    ClanCreate = 0x20,   // request: TClanCreate record
    ClanPage = 0x21,     // "!": request U+0004 + clan id digits
};
inline constexpr std::uint8_t kMyClansSub = 0x09;

// ---- Codes as characters ----

constexpr QChar OpChar(LobbyOp op) {
    return QChar(static_cast<char16_t>(op));
}
constexpr QChar SubChar(LobbyCommand c) {
    return QChar(static_cast<char16_t>(c));
}
constexpr QChar SubChar(AddressTarget t) {
    return QChar(static_cast<char16_t>(t));
}
constexpr QChar SubChar(VersionAnswer v) {
    return QChar(static_cast<char16_t>(v));
}
constexpr QChar SubChar(InviteKind k) {
    return QChar(static_cast<char16_t>(k));
}
// The room's character (the character whose code is the room code).
constexpr QChar RoomChar(int room) {
    return QChar(static_cast<char16_t>(room));
}
// True when `text` starts with `op`.
bool HasOp(const QString& text, LobbyOp op);
// The first byte of a raw datagram as an operation code.
bool HasOp(const QByteArray& bytes, LobbyOp op);

// ---- Client messages (out) ----

// Hello: U+0005 ";" user ";" Ssid ";".
QString HelloMessage(const QString& user, const QString& ssid);
// Answer to Reauthenticate: U+0005 U+0001 "`W;" user ";" Ssid ";".
QString ReauthHelloMessage(const QString& user, const QString& ssid);
// Room join: U+0002, the room character, the user name (none in the
// keep-alive's re-join).
QString RoomJoinMessage(int room, const QString& user = {});
// Keep-alive: U+0008 + user.
QString KeepAliveMessage(const QString& user);
// Logout: U+0009 + user.
QString LogoutMessage(const QString& user);
// The game being played: U+000C + game room name; the code alone clears it.
QString GameNameMessage(const QString& gameRoom);
// Answer to LobbyCommand::ListAdapters: U+000B + adapter.
QString AdapterNameMessage(const QString& adapter);
// Tick replay answers: U+000D + the message sent under that tick, or
// U+000E + the tick character.
QString TickReplayMessage(const QString& sent);
QString TickUnknownMessage(QChar tick);
// Version check ("Check For Update"): U+0011 + the client version.
QString VersionCheckMessage(const QString& version);
// Chat line sent to a room (travels encrypted): U+0001, room character, text.
QString ChatMessage(int room, const QString& text);
// Private message (travels encrypted): U+0004 ";" sender ";" recipient ";"
// U+0001 text U+0001.
QString PrivateMessage(const QString& sender, const QString& recipient, const QString& text);
// Answer to an invitation: U+0014 (accept) or U+0015 (decline), the kind,
// then the notification's text (which itself starts with the kind).
QString InvitationAnswerMessage(bool accept, InviteKind kind, const QString& notification);
// Raw one-byte datagrams: the room-list request (to port 3758) and the
// relay ping (to the game relays) with the relay's answer.
QByteArray RoomListRequest();
QByteArray RelayPing();
QByteArray RelayPingReply();

// ---- Readers of client messages (the service) ----

struct HelloFields {
    QString user;
    QString ssid;
    bool reauth = false; // the answer to a re-authentication request
};
// A hello or re-authentication hello: fields 1 and 2 separated by ";", each
// with its closing separator. nullopt for anything else.
std::optional<HelloFields> ReadHello(const QString& text);

struct RoomJoinFields {
    int room = 0;
    QString user; // empty in the keep-alive's re-join
};
// A room join with at least the room character.
std::optional<RoomJoinFields> ReadRoomJoin(const QString& text);
struct PrivateMessageFields {
    QString sender;
    QString recipient;
    QString text; // between the first and the last field mark
};
// A private message: sender and recipient as fields 1 and 2 separated by
// ";", the text between the first and the last U+0001.
std::optional<PrivateMessageFields> ReadPrivateMessage(const QString& text);
// The text after the code of a message with `op` (user name of a keep-alive
// or logout, game room of a game-name message, adapter name, ...).
std::optional<QString> ReadPayload(const QString& text, LobbyOp op);

// ---- Service messages (in) ----

// U+0008 U+0001.
QString KeepAliveAnswerMessage();
// U+0005 U+0001.
QString SessionExpiredMessage();
// U+0007 U+0001.
QString ReauthenticateMessage();
// U+0002, room character, rank character, member group, name.
QString UserStateMessage(int room, std::uint8_t rank, QChar group, const QString& name);
// U+000C U+0001, then U+0001 name U+0001 game room U+0001.
QString GameOfUserMessage(const QString& name, const QString& gameRoom);
// U+0006 U+0001 + text (sent encrypted).
QString NotificationMessage(const QString& text);
// U+000B, the command's sub-code, the payload.
QString CommandMessage(LobbyCommand command, const QString& payload = {});
// U+0014, the target's sub-code, the dotted IPv4 address.
QString ServerAddressMessage(AddressTarget target, const QString& address);
// U+000D U+0001 U+0001 + the tick character.
QString TickRequestMessage(std::uint8_t tick);
// U+0011 + VersionAnswer.
QString VersionAnswerMessage(bool updateAvailable);
// U+0001, room character, the line ("name: text").
QString ChatLineMessage(int room, const QString& line);
// U+0009 U+0001, then sender U+0001 text U+0001.
QString PrivateDeliveryMessage(const QString& sender, const QString& text);
// U+0013 "C;" clan ";" inviter ";".
QString ClanInvitationMessage(const QString& clan, const QString& inviter);
// U+0013 "F" inviter.
QString FriendInvitationMessage(const QString& inviter);
// U+0015, the kind twice, ";", the clan or friend name.
QString JoinedMessage(InviteKind kind, const QString& name);

// ---- User batch (LobbyOp::UserBatch) ----

// One record of the user batch: 24 bytes on the wire.
struct TUserBatchRecord {
    int room = 0;          // 16-bit little-endian character code
    QChar memberGroup;     // 16-bit little-endian
    std::uint8_t rank = 0; // rank image index
    QString tag;           // 3 bytes UTF-8, trailing zeros stripped
    QString name;          // 16 bytes UTF-8, trailing zeros stripped
};
inline constexpr std::size_t kUserBatchRecordSize = 24;
inline constexpr std::size_t kUserBatchMaxRecords = 256;

// Writes one record; tag and name are cut to 3 and 16 bytes at a character
// boundary and padded with zero bytes.
bool WriteUserBatchRecord(ByteWriter& w, const TUserBatchRecord& record);
// The datagrams of a user batch, 256 records each at most (none for none).
QByteArrayList UserBatchDatagrams(const std::vector<TUserBatchRecord>& users);
// The records of a user batch datagram (byte 0 the code, byte 1 the count
// minus one, then 24-byte records). A batch whose count runs past the
// datagram yields only the records that are whole.
std::vector<TUserBatchRecord> ParseUserBatch(const QByteArray& raw);

// ---- Game room datagram (LobbyOp::RoomList) ----

// One hosted game room; every field holds ANSI bytes, one byte a character.
struct TGameRoom {
    QByteArray name; // at most 21 bytes on the wire
    QByteArray players, maxPlayers, password, weapons, map;
    QByteArray mapCodes; // one byte per map
};
inline constexpr qsizetype kGameRoomNameMax = 21;

// U+000A U+0001 ";" name ";" players ";" max ";" password ";" weapons ";"
// map ";" codes ";", the name cut to 21 bytes.
QByteArray RoomListDatagram(const TGameRoom& room);
// A SOCOM 3 or Combined Assault room: its name holds "CA:" or "S3:".
bool IsSocom3Room(const QByteArray& name);
// The room of a game room datagram: fields split by ";" from the start of
// the datagram; a field without its closing ";" reads as empty. The map
// codes of a SOCOM 3/CA room run from after the 7th ";" to the byte before
// the last; those of a SOCOM 2 room are field 7. A zero byte ends them.
// nullopt when the name (field 1) is empty or has no closing ";".
std::optional<TGameRoom> ReadRoomListDatagram(const QByteArray& raw);

// ---- Profile record (object server) ----

// TProfile, 451 bytes, little-endian.
struct TProfile {
    std::uint8_t Rank = 0;
    std::uint16_t Position = 0;
    std::int32_t Rating = 0;
    double LastLogin = 0; // days since 1899-12-30
    QString Bio;          // short string of up to 255 characters
    QString Clan;         // short string of up to 179 characters
};
inline constexpr std::size_t kProfileRecordSize = 451;

QByteArray WriteProfileRecord(const TProfile& profile);
// nullopt when fewer than 451 bytes are given.
std::optional<TProfile> ReadProfileRecord(std::span<const std::uint8_t> bytes);
// The object server's profile answer: ObjectOp::Profile, 0, the record.
QByteArray ProfileAnswer(const TProfile& profile);
// The record of a profile answer (from byte 2).
std::optional<TProfile> ReadProfileAnswer(const QByteArray& raw);

} // namespace tarn
