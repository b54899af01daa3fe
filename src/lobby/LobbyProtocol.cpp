/*
 * Builds and reads the lobby's wire formats. Text messages start with an operation character,
 * usually followed by a sub-code character, and then a payload whose fields are separated by ";"
 * or by kFieldMark. Readers return nullopt for the wrong operation or too few fields. Binary
 * formats are built on ByteWriter and read with ByteReader or byte searches. They cover user-batch
 * datagrams of fixed-size records, game-room datagrams split by ";", and profile records with
 * little-endian numbers and short strings. Writers are built to mirror their readers, so a written
 * message reads back through its reader.
 */
#include "lobby/LobbyProtocol.h"

#include "common/ByteReader.h"
#include "common/ByteWriter.h"
#include "common/ShortString.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tarn {
namespace {

// A one-character string holding only the operation's character.
QString Op(LobbyOp op) {
    return QString(OpChar(op));
}

// The two-character prefix: the operation's character, then the sub-code.
QString OpSub(LobbyOp op, QChar sub) {
    QString t;
    t += OpChar(op);
    t += sub;
    return t;
}

// UTF-8 of `text` cut to at most `bytes` bytes at a character boundary.
QByteArray CutUtf8(const QString& text, qsizetype bytes) {
    const QByteArray u = text.toUtf8();
    // The loop backs n off while it points at a UTF-8 continuation byte (10xxxxxx), so no
    // character is split; "é" (C3 A9) cut to 1 byte gives empty. When n reaches the full size,
    // nothing is tested and the whole text is kept.
    qsizetype n = std::min(bytes, u.size());
    while (n > 0 && n < u.size() && (static_cast<std::uint8_t>(u[n]) & 0xC0) == 0x80)
        --n;
    return u.left(n);
}

// Fixed-width UTF-8 field; zero bytes at the end are padding.
QString FixedUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t n = bytes.size();
    // Only trailing zero bytes are stripped; a zero inside the field stays in the decoded text.
    while (n > 0 && bytes[n - 1] == 0)
        --n;
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(n));
}

// Writes `bytes` into a field of `width` bytes, padded with zero bytes.
bool WriteFixed(ByteWriter& w, const QByteArray& bytes, std::size_t width) {
    // Longer input is cut to width, and the rest of the field is zero-filled, so exactly width
    // bytes are written; the result is what fill reports.
    const std::size_t n = std::min(width, static_cast<std::size_t>(bytes.size()));
    w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), n));
    return w.fill(width - n, 0);
}

// Field n of `raw` split by ";": the bytes between the n-th and the
// (n+1)-th separator; empty when the field has no closing separator.
QByteArray SemicolonField(const QByteArray& raw, int n) {
    // Field 0 is the text before the first ";". For "a;b;c;", n = 1 gives "b" and n = 3 gives
    // empty, because no ";" follows the "c;".
    qsizetype start = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype at = raw.indexOf(';', start);
        if (at < 0)
            return {};
        start = at + 1;
    }
    const qsizetype end = raw.indexOf(';', start);
    return end < 0 ? QByteArray() : raw.mid(start, end - start);
}

// Position after the n-th ";" (n >= 1), -1 when there are fewer.
qsizetype AfterSemicolon(const QByteArray& raw, int n) {
    // For "x;y;z" with n = 2, the second ";" is at 3, so 4 is returned, the index of "z".
    qsizetype at = -1;
    for (int i = 0; i < n; ++i) {
        at = raw.indexOf(';', at + 1);
        if (at < 0)
            return -1;
    }
    return at + 1;
}

} // namespace

bool IsLobbyRoom(int room) {
    return room >= static_cast<int>(LobbyRoom::Socom2) && room <= static_cast<int>(LobbyRoom::Psp);
}

bool IsChatRoom(int room) {
    // NoRoom is excluded here even when its value lies inside the lobby-room range.
    return IsLobbyRoom(room) && room != static_cast<int>(LobbyRoom::NoRoom);
}

bool HasOp(const QString& text, LobbyOp op) {
    return !text.isEmpty() && text.at(0) == OpChar(op);
}

bool HasOp(const QByteArray& bytes, LobbyOp op) {
    // The first byte is compared as unsigned, so an operation code above 255 can never match.
    return !bytes.isEmpty() && static_cast<std::uint8_t>(bytes.at(0)) == static_cast<char16_t>(op);
}

// ---- Client messages ----

QString HelloMessage(const QString& user, const QString& ssid) {
    // The trailing ";" makes four split fields ("", user, ssid, ""), which is the minimum
    // ReadHello requires.
    return Op(LobbyOp::Hello) + QLatin1Char(';') + user + QLatin1Char(';') + ssid +
           QLatin1Char(';');
}

QString ReauthHelloMessage(const QString& user, const QString& ssid) {
    // The first split field becomes the prefix plus "`W", so user and ssid stay fields 1 and 2,
    // and ReadHello sees kNoSubCode at index 1 and sets the reauth flag.
    return OpSub(LobbyOp::Hello, QChar(kNoSubCode)) + QStringLiteral("`W;") + user +
           QLatin1Char(';') + ssid + QLatin1Char(';');
}

QString RoomJoinMessage(int room, const QString& user) {
    return OpSub(LobbyOp::RoomJoin, RoomChar(room)) + user;
}

QString KeepAliveMessage(const QString& user) {
    return Op(LobbyOp::KeepAlive) + user;
}

QString LogoutMessage(const QString& user) {
    return Op(LobbyOp::Logout) + user;
}

QString GameNameMessage(const QString& gameRoom) {
    return Op(LobbyOp::GameName) + gameRoom;
}

QString AdapterNameMessage(const QString& adapter) {
    return Op(LobbyOp::AdapterName) + adapter;
}

QString TickReplayMessage(const QString& sent) {
    return Op(LobbyOp::Tick) + sent;
}

QString TickUnknownMessage(QChar tick) {
    return OpSub(LobbyOp::TickUnknown, tick);
}

QString VersionCheckMessage(const QString& version) {
    return Op(LobbyOp::VersionCheck) + version;
}

QString ChatMessage(int room, const QString& text) {
    return OpSub(LobbyOp::Chat, RoomChar(room)) + text;
}

QString PrivateMessage(const QString& sender, const QString& recipient, const QString& text) {
    // The text sits between kFieldMark characters; ReadPrivateMessage takes everything between the
    // first and the last mark, so ";" in the text does not move sender or recipient.
    return Op(LobbyOp::PrivateMessage) + QLatin1Char(';') + sender + QLatin1Char(';') + recipient +
           QLatin1Char(';') + kFieldMark + text + kFieldMark;
}

QString InvitationAnswerMessage(bool accept, InviteKind kind, const QString& notification) {
    return OpSub(accept ? LobbyOp::Accept : LobbyOp::Decline, SubChar(kind)) + notification;
}

QByteArray RoomListRequest() {
    return QByteArray(1, static_cast<char>(LobbyOp::RoomList));
}

QByteArray RelayPing() {
    return QByteArray(1, static_cast<char>(LobbyOp::KeepAlive));
}

QByteArray RelayPingReply() {
    return QByteArray(1, static_cast<char>(LobbyOp::PingReply));
}

// ---- Readers of client messages ----

std::optional<HelloFields> ReadHello(const QString& text) {
    if (!HasOp(text, LobbyOp::Hello))
        return std::nullopt;
    const QStringList f = text.split(u';');
    // Fewer than three ";" means a missing user or ssid.
    if (f.size() < 4)
        return std::nullopt;
    return HelloFields{f[1], f[2], text.size() > 1 && text.at(1) == QChar(kNoSubCode)};
}

std::optional<RoomJoinFields> ReadRoomJoin(const QString& text) {
    if (!HasOp(text, LobbyOp::RoomJoin) || text.size() < 2)
        return std::nullopt;
    // The room is the code unit of the second character, and everything after it is the user name.
    return RoomJoinFields{text.at(1).unicode(), text.mid(2)};
}

std::optional<PrivateMessageFields> ReadPrivateMessage(const QString& text) {
    if (!HasOp(text, LobbyOp::PrivateMessage))
        return std::nullopt;
    const QStringList f = text.split(u';');
    const qsizetype start = text.indexOf(kFieldMark);
    const qsizetype end = text.lastIndexOf(kFieldMark);
    if (f.size() < 4 || start < 0 || end <= start)
        return std::nullopt;
    return PrivateMessageFields{f[1], f[2], text.mid(start + 1, end - start - 1)};
}

std::optional<QString> ReadPayload(const QString& text, LobbyOp op) {
    if (!HasOp(text, op))
        return std::nullopt;
    // Only the operation character is removed, so any sub-code stays at the start of the payload.
    return text.mid(1);
}

// ---- Service messages ----

QString KeepAliveAnswerMessage() {
    return OpSub(LobbyOp::KeepAliveAnswer, QChar(kNoSubCode));
}

QString SessionExpiredMessage() {
    return OpSub(LobbyOp::SessionExpired, QChar(kNoSubCode));
}

QString ReauthenticateMessage() {
    return OpSub(LobbyOp::Reauthenticate, QChar(kNoSubCode));
}

QString UserStateMessage(int room, std::uint8_t rank, QChar group, const QString& name) {
    QString t = OpSub(LobbyOp::UserState, RoomChar(room));
    // The rank travels as a character whose code is the rank value, 0 to 255.
    t += QChar(static_cast<char16_t>(rank));
    t += group;
    return t + name;
}

QString GameOfUserMessage(const QString& name, const QString& gameRoom) {
    return OpSub(LobbyOp::GameOfUser, QChar(kNoSubCode)) + kFieldMark + name + kFieldMark +
           gameRoom + kFieldMark;
}

QString NotificationMessage(const QString& text) {
    return OpSub(LobbyOp::Notification, QChar(kNoSubCode)) + text;
}

QString CommandMessage(LobbyCommand command, const QString& payload) {
    return OpSub(LobbyOp::Command, SubChar(command)) + payload;
}

QString ServerAddressMessage(AddressTarget target, const QString& address) {
    return OpSub(LobbyOp::ServerAddress, SubChar(target)) + address;
}

QString TickRequestMessage(std::uint8_t tick) {
    // The operation, kNoSubCode twice, then the tick as a character with that code.
    return OpSub(LobbyOp::Tick, QChar(kNoSubCode)) + QChar(kNoSubCode) +
           QChar(static_cast<char16_t>(tick));
}

QString VersionAnswerMessage(bool updateAvailable) {
    return OpSub(LobbyOp::VersionCheck, SubChar(updateAvailable ? VersionAnswer::UpdateAvailable
                                                                : VersionAnswer::UpToDate));
}

QString ChatLineMessage(int room, const QString& line) {
    return OpSub(LobbyOp::Chat, RoomChar(room)) + line;
}

QString PrivateDeliveryMessage(const QString& sender, const QString& text) {
    return OpSub(LobbyOp::PrivateDelivery, QChar(kNoSubCode)) + sender + kFieldMark + text +
           kFieldMark;
}

QString ClanInvitationMessage(const QString& clan, const QString& inviter) {
    return OpSub(LobbyOp::Invitation, SubChar(InviteKind::Clan)) + QLatin1Char(';') + clan +
           QLatin1Char(';') + inviter + QLatin1Char(';');
}

QString FriendInvitationMessage(const QString& inviter) {
    return OpSub(LobbyOp::Invitation, SubChar(InviteKind::Friend)) + inviter;
}

QString JoinedMessage(InviteKind kind, const QString& name) {
    // The sub-code is repeated as the payload's first character, ahead of ";" and the name.
    return OpSub(LobbyOp::Joined, SubChar(kind)) + SubChar(kind) + QLatin1Char(';') + name;
}

// ---- User batch ----

bool WriteUserBatchRecord(ByteWriter& w, const TUserBatchRecord& record) {
    // Each record is written as room (16 bits, little-endian), member group (16 bits), rank (8
    // bits), tag (3 bytes) and name (16 bytes): 24 bytes. Tag and name are cut at character
    // boundaries and then zero-padded. The room is truncated to 16 bits.
    w.u16le(static_cast<std::uint16_t>(record.room));
    w.u16le(record.memberGroup.unicode());
    w.u8(record.rank);
    WriteFixed(w, CutUtf8(record.tag, 3), 3);
    return WriteFixed(w, CutUtf8(record.name, 16), 16);
}

QByteArrayList UserBatchDatagrams(const std::vector<TUserBatchRecord>& users) {
    QByteArrayList out;
    // Users are split into datagrams of up to kUserBatchMaxRecords records. An empty vector yields
    // no datagram, and a size of twice the maximum plus one yields three, the last carrying a
    // single record.
    for (std::size_t start = 0; start < users.size(); start += kUserBatchMaxRecords) {
        const std::size_t n = std::min(kUserBatchMaxRecords, users.size() - start);
        QByteArray d(static_cast<qsizetype>(2 + n * kUserBatchRecordSize), '\0');
        ByteWriter w(d.data(), static_cast<std::size_t>(d.size()));
        w.u8(static_cast<std::uint8_t>(LobbyOp::UserBatch));
        // The count byte holds n - 1, so one byte can describe 1 to 256 records.
        w.u8(static_cast<std::uint8_t>(n - 1));
        for (std::size_t i = start; i < start + n; ++i)
            WriteUserBatchRecord(w, users[i]);
        // A datagram whose writes ran past its exact-size buffer is dropped, not sent partly
        // filled.
        if (w.ok())
            out.push_back(std::move(d));
    }
    return out;
}

std::vector<TUserBatchRecord> ParseUserBatch(const QByteArray& raw) {
    std::vector<TUserBatchRecord> out;
    ByteReader r(raw.constData(), static_cast<std::size_t>(raw.size()));
    r.u8(); // operation code
    const std::size_t declared = std::size_t{r.u8()} + 1;
    // Input shorter than the two header bytes yields no records.
    if (!r.ok())
        return out;
    // A count that runs past the datagram keeps only the whole records.
    const std::size_t count = std::min(declared, r.remaining() / kUserBatchRecordSize);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TUserBatchRecord rec;
        rec.room = r.u16le();
        rec.memberGroup = QChar(r.u16le());
        rec.rank = r.u8();
        rec.tag = FixedUtf8(r.view(3));
        rec.name = FixedUtf8(r.view(16));
        // A record cut short ends the list, keeping only the records read in full.
        if (!r.ok())
            break;
        out.push_back(std::move(rec));
    }
    return out;
}

// ---- Game room datagram ----

QByteArray RoomListDatagram(const TGameRoom& room) {
    // Layout: operation, kNoSubCode, then ";name;players;max;password;weapons;map;mapCodes;". The
    // name is cut to kGameRoomNameMax bytes, and every field is closed by ";" so that
    // SemicolonField can read it.
    QByteArray d;
    d += static_cast<char>(LobbyOp::RoomList);
    d += static_cast<char>(kNoSubCode);
    d += ';';
    d += room.name.left(kGameRoomNameMax);
    for (const QByteArray* f :
         {&room.players, &room.maxPlayers, &room.password, &room.weapons, &room.map}) {
        d += ';';
        d += *f;
    }
    d += ';';
    d += room.mapCodes;
    d += ';';
    return d;
}

bool IsSocom3Room(const QByteArray& name) {
    // The markers can match anywhere in the name, not only at its start.
    return name.contains("CA:") || name.contains("S3:");
}

std::optional<TGameRoom> ReadRoomListDatagram(const QByteArray& raw) {
    TGameRoom room;
    room.name = SemicolonField(raw, 1);
    // A room whose name field is empty, or not closed by ";", is rejected.
    if (room.name.isEmpty())
        return std::nullopt;
    room.players = SemicolonField(raw, 2);
    room.maxPlayers = SemicolonField(raw, 3);
    room.password = SemicolonField(raw, 4);
    room.weapons = SemicolonField(raw, 5);
    room.map = SemicolonField(raw, 6);
    if (IsSocom3Room(room.name)) {
        // Map codes of these rooms may themselves contain ";". Everything after the seventh ";" is
        // taken, minus the last byte, which is taken to be the closing ";"; so "...;map;A;B;"
        // gives "A;B".
        const qsizetype start = AfterSemicolon(raw, 7);
        if (start >= 0 && start < raw.size())
            room.mapCodes = raw.mid(start, raw.size() - 1 - start);
    } else {
        room.mapCodes = SemicolonField(raw, 7);
    }
    // Map codes end at the first zero byte, in either layout.
    if (const qsizetype zero = room.mapCodes.indexOf('\0'); zero >= 0)
        room.mapCodes.truncate(zero);
    return room;
}

// ---- Profile record ----

QByteArray WriteProfileRecord(const TProfile& p) {
    // The buffer has the fixed record size, and any bytes not written stay zero. An overflowing
    // Bio or Clan makes the writer fail, and the result is then empty.
    QByteArray out(static_cast<qsizetype>(kProfileRecordSize), '\0');
    ByteWriter w(out.data(), kProfileRecordSize);
    w.u8(p.Rank);
    w.u16le(p.Position);
    w.u32le(static_cast<std::uint32_t>(p.Rating));
    // The double's exact bits are written low 32 bits first, so ReadProfileRecord rebuilds the
    // identical value.
    const auto bits = std::bit_cast<std::uint64_t>(p.LastLogin);
    w.u32le(static_cast<std::uint32_t>(bits));
    w.u32le(static_cast<std::uint32_t>(bits >> 32));
    WriteShortString(w, 255, p.Bio);
    WriteShortString(w, 179, p.Clan);
    return w.ok() ? out : QByteArray();
}

std::optional<TProfile> ReadProfileRecord(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    TProfile p;
    p.Rank = r.u8();
    p.Position = r.u16le();
    p.Rating = static_cast<std::int32_t>(r.u32le());
    const std::uint64_t low = r.u32le();
    const std::uint64_t high = r.u32le();
    p.LastLogin = std::bit_cast<double>(low | (high << 32));
    p.Bio = ReadShortString(r, 255);
    p.Clan = ReadShortString(r, 179);
    // Bytes too short for any field turn the whole record into nullopt; it is never partly filled.
    if (!r.ok())
        return std::nullopt;
    return p;
}

QByteArray ProfileAnswer(const TProfile& profile) {
    QByteArray out;
    out += static_cast<char>(ObjectOp::Profile);
    // A zero byte follows the operation byte; ReadProfileAnswer skips this byte without checking
    // its value.
    out += '\0';
    return out + WriteProfileRecord(profile);
}

std::optional<TProfile> ReadProfileAnswer(const QByteArray& raw) {
    ByteReader r(raw.constData(), static_cast<std::size_t>(raw.size()));
    // The first byte must be the profile operation, and the second byte must exist; the rest is
    // read as the record.
    if (r.u8() != static_cast<std::uint8_t>(ObjectOp::Profile) || !r.skip(1))
        return std::nullopt;
    return ReadProfileRecord(r.rest());
}

} // namespace tarn
