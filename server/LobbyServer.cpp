/*
 * Runs the UDP side of the lobby. It binds datagram endpoints to login sessions from the
 * SessionStore, answers lobby text operations, room-list requests and binary object-server
 * requests, and executes admin-channel commands. Each bound client lives in clients_, owned by
 * endpoint; byName_ indexes the same Client by lower-cased user name, and homes_ counts counted
 * clients per IP address and game scope. A client must send a hello with a live session token from
 * the address that logged in before any other operation is served. Tick must be called
 * periodically: it revokes clients whose session is gone and drops idle ones. Per-client token
 * buckets limit each kind of traffic.
 */
#include "LobbyServer.h"

#include "Log.h"
#include "common/AnsiCodec.h"
#include "common/ByteReader.h"
#include "common/ByteWriter.h"
#include "common/ShortString.h"
#include "lobby/LobbyProtocol.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace tarn::server {

namespace {

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Copies the bytes as they are, with no change of encoding.
std::string Std(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Does the same for a byte span taken from a ByteReader, as used for raw request fields.
std::string Std(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Control characters would act as separators of the client's fields.
QString Sanitised(QString s, qsizetype maxChars) {
    // Each control character is replaced by a blank rather than removed, so 'a\nb' becomes 'a b'.
    // The cut to maxChars comes afterwards and counts UTF-16 units.
    for (QChar& ch : s)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = u' ';
    if (s.size() > maxChars)
        s.truncate(maxChars);
    return s;
}

// Splits on every '|' and keeps empty fields. 'a||b' gives three fields with an empty middle, ''
// gives one empty field, and a trailing '|' adds an empty last field; the admin commands check
// their usage by counting fields.
std::vector<std::string> SplitBar(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto p = s.find('|', start);
        out.push_back(s.substr(start, p - start));
        if (p == std::string::npos)
            break;
        start = p + 1;
    }
    return out;
}

// Converts UTF-8 admin input into the byte form AnsiFromString produces; the hosted room fields
// are stored and sent in that form.
std::string Ansi(const std::string& utf8) {
    return Std(AnsiFromString(Q(utf8)));
}

// The Ssid short string of an object-server request (up to 40 characters).
// A field cut short by the end of the datagram yields the characters that
// are there.
std::string RequestToken(std::span<const std::uint8_t> field) {
    if (field.empty())
        return {};
    // The first byte is the declared length, cut to 40 and to the bytes that follow it. A 41-byte
    // field declaring 50 gives 40 characters; a 10-byte field declaring 32 gives 9.
    const std::size_t length = std::min<std::size_t>({field[0], 40, field.size() - 1});
    return Std(field.subspan(1, length));
}

// The my-clans answer: the two request bytes, then one 12-byte slot per game
// (TClanQueryInterface: InClan, 3 bytes padding, ClanIndex, IsLeader,
// 3 bytes padding).
constexpr int kClanGames = 6;
constexpr std::size_t kClanSlotSize = 12;
// The answer is 2 + 6 × 12 = 74 bytes, and game index g owns the slot at offset 2 + 12g.
constexpr std::size_t kMyClansAnswerSize = 2 + kClanGames * kClanSlotSize;

std::string MyClansAnswer(const std::vector<ClanMembership>& clans) {
    // Keeps one membership per game index: a later membership of the same game replaces an earlier
    // one, and games outside 0..5 are left out.
    std::array<std::optional<ClanMembership>, kClanGames> byGame;
    for (const ClanMembership& m : clans)
        if (m.game >= 0 && m.game < kClanGames)
            byGame[static_cast<std::size_t>(m.game)] = m;
    std::string answer(kMyClansAnswerSize, '\0');
    ByteWriter w(answer.data(), answer.size());
    w.u8(static_cast<std::uint8_t>(ObjectOp::MyClans));
    w.u8(kMyClansSub);
    for (const std::optional<ClanMembership>& m : byGame) {
        // A game without a clan is an all-zero slot, so InClan reads 0.
        if (!m) {
            w.fill(kClanSlotSize, 0);
            continue;
        }
        w.u8(1);
        w.fill(3, 0);
        // The clan id goes little-endian into the ClanIndex field.
        w.u32le(m->clanId);
        w.u8(m->leader ? 1 : 0);
        w.fill(3, 0);
    }
    return answer;
}

} // namespace

// The room's fields are already in the byte form AdminRoomAdd stored, so they are wrapped as raw
// bytes without conversion.
std::string RoomListDatagram(const HostedRoom& room) {
    return Std(tarn::RoomListDatagram(
        {Bytes(room.name), Bytes(room.players), Bytes(room.maxPlayers), Bytes(room.password),
         Bytes(room.weapons), Bytes(room.map), Bytes(room.mapCodes)}));
}

// Converts the entries to protocol records and returns however many datagrams
// tarn::UserBatchDatagrams produces for them.
std::vector<std::string> UserBatchDatagrams(const std::vector<BatchEntry>& users) {
    std::vector<TUserBatchRecord> records;
    records.reserve(users.size());
    for (const BatchEntry& u : users)
        records.push_back({u.room, QChar(u.group), u.rank, Q(u.tag), Q(u.name)});
    std::vector<std::string> out;
    for (const QByteArray& d : tarn::UserBatchDatagrams(records))
        out.push_back(Std(d));
    return out;
}

namespace {

// Builds the profile from a user row and the name of the user's clan, which is empty when there is
// none; the numbers are cast down to the record's field sizes.
TProfile ProfileOf(const UserRow& user, const std::string& clanName) {
    TProfile p;
    p.Rank = static_cast<std::uint8_t>(user.rank);
    p.Position = static_cast<std::uint16_t>(user.position);
    p.Rating = user.rating;
    p.LastLogin = user.lastLogin;
    p.Bio = Q(user.bio);
    p.Clan = Q(clanName);
    return p;
}

} // namespace

// Serialises that profile with WriteProfileRecord into a byte string.
std::string ProfileRecord(const UserRow& user, const std::string& clanName) {
    return Std(WriteProfileRecord(ProfileOf(user, clanName)));
}

// Holds the lobby state of one endpoint. It is owned by clients_ and also reached through byName_;
// Forget removes both entries and destroys it.
struct LobbyServer::Client {
    LoginSession login;
    Endpoint ep;
    LobbyCipher cipher;
    // Room 4 is where a client starts, and Drop sets it before announcing a departure.
    int room = 4;
    QString game;
    bool chatBanned = false; // by the admin, until lifted
    // HandleChat sets this to five minutes ahead when the chat bucket runs dry; a zero value means
    // no flood mute.
    Clock::time_point floodBanUntil{};
    // Refreshed by every accepted lobby or object datagram and by a hello. Tick drops the client
    // once this is older than sessionIdleSeconds.
    Clock::time_point lastSeen{};
    // Chat bucket: burst 5, refilled at one token per second inside HandleChat.
    double chatTokens = 5;
    Clock::time_point chatRefill{};
    // Datagram bucket of a bound client: burst 100, refilled at 50 per second (see OnLobby).
    double packetTokens = 100;
    Clock::time_point packetRefill{};
    bool vip = false;
    int rank = 0;
    std::string tag;
    std::deque<std::uint32_t> clanInvites;      // clan ids offered to this user
    std::deque<std::int64_t> friendInvitesFrom; // user ids that invited this user
    // Holds the last tick datagram, sanitised; AdminTick reports the code of its first character.
    QString lastTickAnswer;
    // Adapter names reported since the last admin adapters call, at most 16.
    QStringList adapters;
    bool revoked = false; // the login session ended; only a hello is read
    bool counted = false; // counted in homes_
    // Each initial count equals its bucket's burst, so the first request passes whatever the
    // refill time holds.
    double joinTokens = 3, listTokens = 3, objectTokens = 20;
    Clock::time_point joinRefill{}, listRefill{}, objectRefill{};

    QString name() const { return Q(login.user); }
};

LobbyServer::LobbyServer(Database& db, SessionStore& sessions, const ServerConfig& config,
                         Outbox& out)
    : db_(db), sessions_(sessions), config_(config), out_(out) {}

LobbyServer::~LobbyServer() = default;

namespace {

// The game a home is in, as far as the relays scope broadcasts: empty when
// it is in none or its console is in a LAN lobby looking for one.
QString GameScope(const QString& game) {
    // The empty scope is the wildcard in homes_: SharesGame treats a home holding it as sharing
    // every game.
    if (game.isEmpty() || game.endsWith(QStringLiteral("Main LAN Lobby")))
        return {};
    return game;
}

} // namespace

// Counts the clients counted at that address; revoked clients are not among them.
std::size_t LobbyServer::SessionsAt(std::uint32_t ip) const {
    auto it = homes_.find(ip);
    return it == homes_.end() ? 0 : it->second.sessions;
}

// Decides whether a broadcast from one address may reach another. An unknown sender, or one with
// an unscoped client, reaches everybody; an unknown receiver is reached by nobody. Otherwise one
// common game, or an unscoped client at the receiver, is enough. Example: from {A} to {B, ''} is
// true, from {A} to {B} is false.
bool LobbyServer::SharesGame(std::uint32_t from, std::uint32_t to) const {
    auto f = homes_.find(from);
    if (f == homes_.end() || f->second.games.count(QString()))
        return true;
    auto t = homes_.find(to);
    if (t == homes_.end())
        return false;
    if (t->second.games.count(QString()))
        return true;
    for (const auto& [game, n] : f->second.games)
        if (t->second.games.count(game))
            return true;
    return false;
}

// Adds or removes the client's share of its home, and the counted flag makes repeated calls
// harmless. The scope comes from c.game at the moment of the call, so the game must not change
// while the client is counted; that is why SetGame uncounts first.
void LobbyServer::CountHome(Client& c, bool add) {
    if (c.counted == add)
        return;
    c.counted = add;
    const QString scope = GameScope(c.game);
    if (add) {
        Home& h = homes_[c.ep.ip];
        ++h.sessions;
        ++h.games[scope];
        return;
    }
    auto it = homes_.find(c.ep.ip);
    if (it == homes_.end())
        return;
    Home& h = it->second;
    // A scope is erased when it reaches zero and a home once it holds no sessions, so homes_ lists
    // only addresses with counted clients.
    if (auto g = h.games.find(scope); g != h.games.end() && --g->second <= 0)
        h.games.erase(g);
    if (--h.sessions == 0)
        homes_.erase(it);
}

// Moves the count from the old game's scope to the new one. A client that was not counted, such as
// a revoked one, stays uncounted.
void LobbyServer::SetGame(Client& c, const QString& game) {
    const bool counted = c.counted;
    CountHome(c, false);
    c.game = game;
    if (counted)
        CountHome(c, true);
}

// Implements a token bucket: tokens grow by perSecond for each second since refill, are capped at
// burst, and one is taken per call. Example with burst 3 at 0.5 per second: three joins at once
// leave 0 tokens, and a join 2 seconds later finds 1 and passes. A refill time later than now adds
// nothing.
bool LobbyServer::Spend(double& tokens, Clock::time_point& refill, double burst,
                        double perSecond, Clock::time_point now) {
    const double dt = std::chrono::duration<double>(now - refill).count();
    refill = now;
    tokens = std::min(burst, tokens + std::max(0.0, dt) * perSecond);
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

// Order matters here. The count uses the client's game and address. The name entry is removed only
// while it still points at this client, since a newer binding may own the name. Erasing from
// clients_ destroys the client, so c must not be used afterwards.
void LobbyServer::Forget(Client* c) {
    CountHome(*c, false);
    if (auto it = byName_.find(c->name().toLower()); it != byName_.end() && it->second == c)
        byName_.erase(it);
    clients_.erase(c->ep);
}

// A revoked client stays in clients_, so its endpoint remains known, but it leaves homes_ and
// stops receiving broadcasts. Only a new hello (via Bind) or Tick's idle drop changes it again.
void LobbyServer::Revoke(Client& c) {
    if (c.revoked)
        return;
    c.revoked = true;
    CountHome(c, false);
    Log("lobby session of " + c.login.user + " ended; asking for a new login");
    SendPlain(c, ReauthenticateMessage());
}

LobbyServer::Client* LobbyServer::FindByEndpoint(const Endpoint& ep) {
    auto it = clients_.find(ep);
    return it == clients_.end() ? nullptr : it->second.get();
}

LobbyServer::Client* LobbyServer::FindByName(const QString& name) {
    auto it = byName_.find(name.toLower());
    return it == byName_.end() ? nullptr : it->second;
}

LobbyServer::Client* LobbyServer::FindForObject(const Endpoint& from, bool viaFixedAddress) {
    if (Client* c = FindByEndpoint(from))
        return c;
    // Sent to 127.0.0.1 from the client's lobby socket, whose datagrams to
    // the service address left from another loopback address: the kernel
    // gives a socket bound to any address the source 127.0.0.1 towards
    // 127.0.0.1, and the port stays the lobby socket's. Nothing else is
    // matched by port.
    if (!viaFixedAddress || from.ip != 0x7f000001)
        return nullptr;
    Client* found = nullptr;
    // Only loopback entries with the same port count; two such entries make the match ambiguous,
    // and nothing is returned.
    for (auto& [ep, c] : clients_) {
        if (ep.port == from.port && ep.loopback()) {
            if (found)
                return nullptr; // ambiguous
            found = c.get();
        }
    }
    return found;
}

// Builds the user-state line that other clients receive about this one: room, rank, member group
// (v for VIP, m otherwise) and name.
QString LobbyServer::StateText(const Client& c) const {
    return UserStateMessage(c.room, static_cast<std::uint8_t>(c.rank), QChar(c.vip ? u'v' : u'm'),
                            c.name());
}

// The text goes out as UTF-8 on the lobby channel.
void LobbyServer::SendPlain(const Client& c, const QString& text) {
    const QByteArray u = text.toUtf8();
    out_.Send(Channel::Lobby, c.ep,
              std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
}

// Sends the Encrypted operation character followed by text encrypted with the key made from this
// client's last hello.
void LobbyServer::SendEncrypted(Client& c, const QString& text) {
    SendPlain(c, OpChar(LobbyOp::Encrypted) + c.cipher.EncryptString(text));
}

// Sends to every live client, the subject included.
void LobbyServer::BroadcastState(const Client& c) {
    const QString t = StateText(c);
    for (auto& [ep, other] : clients_)
        if (!other->revoked)
            SendPlain(*other, t);
}

void LobbyServer::Bind(const LoginSession& login, const Endpoint& from, Clock::time_point now) {
    // One binding per user and per endpoint: a newer hello takes over.
    if (Client* old = FindByName(Q(login.user)); old && !(old->ep == from))
        Forget(old);
    if (Client* other = FindByEndpoint(from); other && other->login.userId != login.userId)
        Forget(other);
    // Looks the endpoint up again, because either Forget above may have removed the client there.
    Client* c = FindByEndpoint(from);
    if (!c) {
        // The limit refuses only new endpoints; a known endpoint rebinds even when the lobby is
        // full.
        if (clients_.size() >= kMaxClients) {
            Log("lobby full, hello from " + from.text() + " refused");
            return;
        }
        auto fresh = std::make_unique<Client>();
        c = fresh.get();
        clients_[from] = std::move(fresh);
        c->chatRefill = c->packetRefill = now;
    }
    c->login = login;
    c->ep = from;
    // Every hello makes a new key from this login's passphrase, replacing the key of any earlier
    // binding.
    c->cipher.GenerateKey(Q(login.passphrase));
    c->lastSeen = now;
    // Clears a revocation: a revoked client that says hello with a live token becomes counted
    // again.
    c->revoked = false;
    CountHome(*c, true);
    if (auto row = db_.FindUserById(login.userId)) {
        c->vip = row->vip;
        // The cached rank is kept within 0..16, the range AdminRank accepts for rank images.
        c->rank = std::clamp(row->rank, 0, 16);
    }
    // The tag of the user's first clan, empty when there is none, goes into the user batches.
    c->tag = db_.ClanTagOf(login.userId);
    byName_[c->name().toLower()] = c;
    Log("lobby hello " + login.user + " from " + from.text());
}

// The state line is built before Forget, because Forget destroys the client; room 4 shows the
// others that it has gone.
void LobbyServer::Drop(Client* c) {
    c->room = 4;
    const QString t = StateText(*c);
    Forget(c);
    for (auto& [e, other] : clients_)
        if (!other->revoked)
            SendPlain(*other, t);
}

void LobbyServer::OnLobby(const Endpoint& from, std::string_view data, Clock::time_point now) {
    // Datagrams longer than 4096 bytes are ignored.
    if (data.empty() || data.size() > 4096)
        return;
    const QString text = QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size()));
    if (text.isEmpty())
        return;
    Client* c = FindByEndpoint(from);
    // Datagram budgets: a bound client 100 at once and 50 per second; any
    // other endpoint shares its address's budget for strangers.
    if (c && !c->revoked) {
        // A bound client pays from its own bucket, so it does not use up the shared budget of
        // strangers at its address.
        if (!Spend(c->packetTokens, c->packetRefill, 100, 50, now))
            return;
    } else if (!strangers_.Take(from.ip, now)) {
        return;
    }
    // Hello is served before the session check, so a revoked or unknown endpoint can bind; it has
    // already paid from its budget above.
    if (HasOp(text, LobbyOp::Hello)) {
        HandleHello(from, text, now);
        return;
    }
    if (!c || c->revoked)
        return; // only the bound address may speak for a live session
    c->lastSeen = now;

    const auto op = static_cast<LobbyOp>(text[0].unicode());
    switch (op) {
    case LobbyOp::Encrypted:
        HandleEncrypted(*c, text, now);
        return;
    case LobbyOp::RoomJoin:
        HandleRoomJoin(*c, text, now);
        return;
    case LobbyOp::KeepAlive:
        SendPlain(*c, KeepAliveAnswerMessage());
        return;
    case LobbyOp::Logout:
        // A logout counts only when the payload names this client's user, in any case. The token
        // is also removed from the session store, so it cannot bind again.
        if (ReadPayload(text, op)->compare(c->name(), Qt::CaseInsensitive) == 0) {
            Log("lobby logout " + c->login.user);
            sessions_.Remove(c->login.token);
            Drop(c);
        }
        return;
    // At most 16 names of up to 128 characters are kept until AdminAdapters collects them.
    case LobbyOp::AdapterName:
        if (c->adapters.size() < 16)
            c->adapters << Sanitised(*ReadPayload(text, op), 128);
        return;
    case LobbyOp::GameName: {
        const QString game = Sanitised(*ReadPayload(text, op), 64);
        // An unchanged game is not broadcast again. Otherwise the home count moves to the new
        // scope before every live client hears of the change.
        if (game == c->game)
            return;
        SetGame(*c, game);
        const QString t = GameOfUserMessage(c->name(), game);
        for (auto& [ep, other] : clients_)
            if (!other->revoked)
                SendPlain(*other, t);
        return;
    }
    case LobbyOp::Tick:
    case LobbyOp::TickUnknown:
        // Only stored here; AdminTick reports it.
        c->lastTickAnswer = Sanitised(text, 128);
        return;
    case LobbyOp::VersionCheck:
        // The answer flags whether the client's version differs from config's latestVersion.
        SendPlain(*c, VersionAnswerMessage(*ReadPayload(text, op) != Q(config_.latestVersion)));
        return;
    // Lobby text carries only clan invitations; friend invitations arrive on the object channel.
    case LobbyOp::Invitation:
        if (text.size() > 2 && text[1] == SubChar(InviteKind::Clan))
            InviteToClan(*c, text.mid(2));
        return;
    case LobbyOp::Accept:
    case LobbyOp::Decline:
        HandleInvitationReply(*c, text, op == LobbyOp::Accept);
        return;
    default:
        return; // chat and private messages travel encrypted only
    }
}

void LobbyServer::HandleHello(const Endpoint& from, const QString& text, Clock::time_point now) {
    const std::optional<HelloFields> hello = ReadHello(text);
    if (!hello)
        return;
    // The hello's ssid is the session token, and its user name must match the session's user, in
    // any case.
    auto login = sessions_.Find(hello->ssid.toStdString());
    if (!login || hello->user.compare(Q(login->user), Qt::CaseInsensitive) != 0) {
        // A bound client whose session is gone is told so; strangers get
        // nothing (no answers to spoofed sources).
        if (Client* c = FindByEndpoint(from)) {
            SendPlain(*c, SessionExpiredMessage());
            // Only a client whose own token has gone is dropped; one whose session still exists
            // gets the notice and stays bound.
            if (!sessions_.Find(c->login.token)) {
                Log("lobby session of " + c->login.user + " expired");
                Drop(c);
            }
        }
        return;
    }
    // The session belongs to the address that logged in over HTTPS.
    if (login->address != from.ip) {
        // A hello from any address other than the login's is refused with no answer.
        Log("lobby hello for " + login->user + " from " + from.text() +
            " refused: the login came from another address");
        return;
    }
    Bind(*login, from, now);
    // Bind may have refused because the lobby is full, so the answer goes only to a client that
    // now exists.
    if (Client* c = FindByEndpoint(from))
        SendPlain(*c, KeepAliveAnswerMessage());
}

void LobbyServer::HandleRoomJoin(Client& c, const QString& text, Clock::time_point now) {
    const std::optional<RoomJoinFields> join = ReadRoomJoin(text);
    // Rooms outside IsLobbyRoom are ignored before the budget is charged.
    if (!join || !IsLobbyRoom(join->room))
        return;
    // The answer lists every user: three at once, then one every 2 seconds.
    if (!Spend(c.joinTokens, c.joinRefill, 3, 0.5, now))
        return;
    // The join is announced to everyone first. Then the joiner gets every live user's room, group,
    // rank, clan tag and name, its own included.
    c.room = join->room;
    BroadcastState(c);
    std::vector<BatchEntry> batch;
    batch.reserve(clients_.size());
    for (auto& [ep, other] : clients_) {
        if (other->revoked)
            continue;
        BatchEntry e;
        e.room = static_cast<char16_t>(other->room);
        e.group = other->vip ? u'v' : u'm';
        e.rank = static_cast<std::uint8_t>(other->rank);
        e.tag = other->tag;
        e.name = other->login.user;
        batch.push_back(std::move(e));
    }
    for (const std::string& d : UserBatchDatagrams(batch))
        out_.Send(Channel::Lobby, c.ep, d);
}

void LobbyServer::HandleEncrypted(Client& c, const QString& text, Clock::time_point now) {
    // The operation character is stripped, and text that does not decrypt is dropped.
    auto plain = c.cipher.DecryptString(text.mid(1));
    if (!plain)
        return;
    if (HasOp(*plain, LobbyOp::Chat))
        HandleChat(c, *plain, now);
    else if (HasOp(*plain, LobbyOp::PrivateMessage))
        HandlePrivate(c, *plain);
}

void LobbyServer::HandleChat(Client& c, const QString& text, Clock::time_point now) {
    if (text.size() < 3)
        return;
    // The second character is the room number, so a line needs the operation, the room and at
    // least one character of text.
    const int room = text[1].unicode();
    if (!IsChatRoom(room))
        return;
    if (c.chatBanned || now < c.floodBanUntil)
        return;
    // Five lines at once, then one per second; more is spamming.
    const double dt = std::chrono::duration<double>(now - c.chatRefill).count();
    // A muted client returned before this point, so the time spent muted still counts towards the
    // bucket, which is full again after five minutes.
    c.chatRefill = now;
    c.chatTokens = std::min(5.0, c.chatTokens + dt);
    // Running dry mutes the client instead of just dropping the line. A sixth line in the same
    // second finds less than one token: the client is muted for five minutes, told so with the
    // ChatBan command, and the line is lost.
    if (c.chatTokens < 1) {
        c.floodBanUntil = now + std::chrono::minutes(5);
        SendEncrypted(c, CommandMessage(LobbyCommand::ChatBan));
        Log("chat flood by " + c.login.user + ", muted for 5 minutes");
        return;
    }
    c.chatTokens -= 1;
    // Control characters become blanks before the trim, so a line made only of control characters
    // ends up empty and is dropped.
    const QString body = Sanitised(text.mid(2), kMaxChatChars).trimmed();
    if (body.isEmpty())
        return;
    const QString line = ChatLineMessage(room, c.name() + QStringLiteral(": ") + body);
    // Only clients in the same room get the line, the sender included, each encrypted with its own
    // key.
    for (auto& [ep, other] : clients_)
        if (other->room == room && !other->revoked)
            SendEncrypted(*other, line);
}

void LobbyServer::HandlePrivate(Client& c, const QString& text) {
    const std::optional<PrivateMessageFields> pm = ReadPrivateMessage(text);
    if (!pm)
        return;
    if (pm->sender.compare(c.name(), Qt::CaseInsensitive) != 0)
        return; // nobody writes in another's name
    // The recipient's name is matched in any case through byName_; an unknown recipient means no
    // delivery and no error to the sender.
    Client* to = FindByName(pm->recipient);
    if (!to)
        return;
    // The delivery names the sender as bound, not as written in the message.
    SendEncrypted(*to, PrivateDeliveryMessage(c.name(), Sanitised(pm->text, 1024)));
}

void LobbyServer::InviteToClan(Client& inviter, const QString& name) {
    Client* to = FindByName(name);
    if (!to || to == &inviter)
        return;
    // The clan offered is the inviter's first clan in the order ClansOf returns.
    const auto clans = db_.ClansOf(inviter.login.userId);
    if (clans.empty())
        return;
    const std::uint32_t clanId = clans.front().clanId;
    // Each pending invitation is kept once, at most 16 in all, with the oldest dropped first. The
    // notice is sent again even for a repeated invitation.
    if (std::find(to->clanInvites.begin(), to->clanInvites.end(), clanId) ==
        to->clanInvites.end()) {
        if (to->clanInvites.size() >= 16)
            to->clanInvites.pop_front();
        to->clanInvites.push_back(clanId);
    }
    SendPlain(*to, ClanInvitationMessage(Q(db_.ClanName(clanId)), inviter.name()));
}

void LobbyServer::InviteFriend(Client& inviter, const QString& name) {
    Client* to = FindByName(name);
    if (!to || to == &inviter)
        return;
    auto& list = to->friendInvitesFrom;
    // Follows the same rules as clan invitations: one entry per inviter, at most 16, oldest
    // dropped first.
    if (std::find(list.begin(), list.end(), inviter.login.userId) == list.end()) {
        if (list.size() >= 16)
            list.pop_front();
        list.push_back(inviter.login.userId);
    }
    SendPlain(*to, FriendInvitationMessage(inviter.name()));
}

void LobbyServer::HandleInvitationReply(Client& c, const QString& text, bool accept) {
    // U+0014/U+0015, kind, then the notification's text: kind again and the name.
    if (text.size() < 4 || text[2] != text[1])
        return;
    // Example: Accept, clan kind, clan kind, 'Wolves'. text[1] and text[2] must match, and the
    // rest from position 3 is the name.
    const QString name = text.mid(3);
    if (text[1] == SubChar(InviteKind::Clan)) {
        auto clan = db_.FindClan(name.toStdString());
        if (!clan)
            return;
        // Only a pending invitation may be answered, and it is removed on accept and on decline
        // alike.
        auto it = std::find(c.clanInvites.begin(), c.clanInvites.end(), clan->first);
        if (it == c.clanInvites.end())
            return;
        c.clanInvites.erase(it);
        if (accept && db_.JoinClan(clan->first, c.login.userId)) {
            // The cached tag follows the user's first clan, which need not be the clan just
            // joined.
            c.tag = db_.ClanTagOf(c.login.userId);
            SendPlain(c, JoinedMessage(InviteKind::Clan, Q(db_.ClanName(clan->first))));
        }
    } else if (text[1] == SubChar(InviteKind::Friend)) {
        auto inviter = db_.FindUser(name.toStdString());
        if (!inviter)
            return;
        // The pending entry is matched by the account id behind the name, so a name without an
        // account answers nothing.
        auto it = std::find(c.friendInvitesFrom.begin(), c.friendInvitesFrom.end(), inviter->id);
        if (it == c.friendInvitesFrom.end())
            return;
        c.friendInvitesFrom.erase(it);
        if (accept && db_.AddFriends(c.login.userId, inviter->id)) {
            SendPlain(c, JoinedMessage(InviteKind::Friend, Q(inviter->name)));
            // Both sides hear of the friendship; the inviter only hears when online.
            if (Client* other = FindByName(Q(inviter->name)))
                SendPlain(*other, JoinedMessage(InviteKind::Friend, c.name()));
        }
    }
}

void LobbyServer::OnRoomList(const Endpoint& from, std::string_view data, Clock::time_point now) {
    const QByteArray request = RoomListRequest();
    // Only a datagram that equals the room-list request byte for byte is answered.
    if (data != std::string_view(request.constData(), static_cast<std::size_t>(request.size())))
        return;
    Client* c = FindByEndpoint(from);
    if (!c || c->revoked)
        return; // no answers to addresses without a session
    // Allows three lists at once, then one every two seconds; each hosted room goes out as its own
    // datagram.
    if (!Spend(c->listTokens, c->listRefill, 3, 0.5, now))
        return;
    for (const HostedRoom& r : rooms_)
        out_.Send(Channel::RoomList, from, RoomListDatagram(r));
}

void LobbyServer::OnObject(const Endpoint& from, std::string_view data, bool viaFixedAddress,
                           Clock::time_point now) {
    if (data.empty() || data.size() > 2048)
        return;
    Client* c = FindForObject(from, viaFixedAddress);
    // A revoked client gets no object answers until it says hello again.
    if (!c || c->revoked)
        return;
    if (!Spend(c->objectTokens, c->objectRefill, 20, 5, now))
        return;
    c->lastSeen = now;
    ByteReader r(data.data(), data.size());
    switch (static_cast<ObjectOp>(r.u8())) {
    case ObjectOp::Profile: {
        // The name is at most 16 raw bytes, used as given for the database lookup; an unknown user
        // gets no answer.
        auto user = db_.FindUser(Std(r.view(std::min<std::size_t>(16, r.remaining()))));
        if (!user)
            return;
        std::string clan;
        if (auto clans = db_.ClansOf(user->id); !clans.empty())
            clan = db_.ClanName(clans.front().clanId);
        out_.Send(Channel::Object, from, Std(ProfileAnswer(ProfileOf(*user, clan))));
        return;
    }
    case ObjectOp::ProfileEdit: {
        // Ssid (short string of 40) and the text (short string of 255).
        const std::string token = RequestToken(r.view(41));
        const QString bio = ReadShortString(r, 255);
        // A field cut short leaves the reader failed, and the token must equal the whole session
        // token, not a prefix of it.
        if (!r.ok() || token != c->login.token)
            return;
        // The bio is cleared of control characters and cut to 255 characters before it is stored.
        db_.SetBio(c->login.userId, Sanitised(bio, 255).toStdString());
        return;
    }
    case ObjectOp::MyClans: {
        if (r.u8() != kMyClansSub)
            return;
        // The Ssid, possibly cut short (some clients send 41 bytes in all).
        const std::string token = RequestToken(r.view(std::min<std::size_t>(41, r.remaining())));
        // A cut token must still match the start of the session token and be at least 16
        // characters long. A 20-byte field that declares 40 yields 19 characters and passes if
        // they are the token's first 19.
        if (token.empty() || c->login.token.rfind(token, 0) != 0 || token.size() < 16)
            return;
        out_.Send(Channel::Object, from, MyClansAnswer(db_.ClansOf(c->login.userId)));
        return;
    }
    case ObjectOp::FriendInvite:
        // The rest of the datagram is read as a UTF-8 name.
        InviteFriend(*c, QString::fromStdString(Std(r.rest())));
        return;
    case ObjectOp::ClanInvite:
        InviteToClan(*c, QString::fromStdString(Std(r.rest())));
        return;
    case ObjectOp::ClanCreate: {
        // TClanCreate: ClanName (20), ClanTag (3), ClanWebsite (255), ClanGame, OpenType.
        if (!r.has(283))
            return;
        // The 283 bytes checked above are the record as laid out: 1 + 20, 1 + 3 and 1 + 255 for
        // the short strings, then ClanGame and OpenType.
        const QString name = Sanitised(ReadShortString(r, 20), 20).trimmed();
        const QString tag = Sanitised(ReadShortString(r, 3), 3).trimmed();
        r.skip(256);
        const int game = r.u8();
        // The game is a single byte, so only an upper bound is needed; OpenType is not read.
        if (name.isEmpty() || tag.isEmpty() || game > 5)
            return;
        // CreateClan returns 0 when the clan is refused, and only a new clan refreshes the cached
        // tag.
        if (db_.CreateClan(name.toStdString(), tag.toStdString(), c->login.userId, game))
            c->tag = db_.ClanTagOf(c->login.userId);
        return;
    }
    default:
        return; // clan pages and the rest need no answer
    }
}

void LobbyServer::Tick(Clock::time_point now) {
    // Session checks run at most every two seconds. When Touch fails, the token is gone from the
    // store, and the client is revoked rather than dropped.
    if (now - lastSessionCheck_ >= std::chrono::seconds(2)) {
        lastSessionCheck_ = now;
        for (auto& [ep, c] : clients_)
            if (!c->revoked && !sessions_.Touch(c->login.token, now))
                Revoke(*c);
    }
    const auto idle = std::chrono::seconds(config_.sessionIdleSeconds);
    // Idle clients are collected first because Drop erases from clients_ while the loop would
    // still be walking it; revoked clients also time out this way.
    std::vector<Client*> stale;
    for (auto& [ep, c] : clients_)
        if (now - c->lastSeen > idle)
            stale.push_back(c.get());
    for (Client* c : stale) {
        Log("lobby session of " + c->login.user + " timed out");
        Drop(c);
    }
}

// ---- Admin channel ----

struct LobbyServer::AdminCall {
    std::string name; // the command as typed
    std::string rest; // the arguments not taken yet

    // The next argument (up to the next blank).
    std::string Arg() {
        // Example: rest 'bob on' gives 'bob' and leaves 'on'. Without a blank, the whole rest is
        // taken and rest becomes empty; two blanks in a row yield an empty argument.
        const auto sp = rest.find(' ');
        std::string a = rest.substr(0, sp);
        rest = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
        return a;
    }
};

namespace {

LobbyServer::AdminReply Ok() {
    return {"OK"};
}

LobbyServer::AdminReply Err(const std::string& e) {
    return {"ERR " + e};
}

} // namespace

const std::vector<LobbyServer::AdminCommand>& LobbyServer::AdminCommands() {
    // Built once. Several names share one handler that tells them apart by AdminCall::name:
    // chatban/chatunban, reauth/expire and vip/ban. The usage and help texts also feed
    // AdminHelpText.
    static const std::vector<AdminCommand> commands = {
        {"notify", "USER|* TEXT", "notification (operation 6) to a user or everyone",
         &LobbyServer::AdminNotify},
        {"chatban", "USER", "chat ban (command 3)", &LobbyServer::AdminChatBan},
        {"chatunban", "USER", "lift the chat ban (command 4)", &LobbyServer::AdminChatBan},
        {"capture", "USER off|on|pause", "capture switch (commands 1, 2, 9)",
         &LobbyServer::AdminCapture},
        {"address", "USER SUB IP", "server address change, SUB 1..6 (operation 20)",
         &LobbyServer::AdminAddress},
        {"reauth", "USER", "ask for re-authentication (operation 7)", &LobbyServer::AdminReauth},
        {"expire", "USER",
         "void the session's token and ask for\n"
         "re-authentication; the client's answer is met\n"
         "with \"session expired\" (operation 5)",
         &LobbyServer::AdminReauth},
        {"servertag", "USER TAG", "set the ServerTag (command 5, up to 8 characters)",
         &LobbyServer::AdminServerTag},
        {"removemac", "USER HEX12", "remove a paired console (command 6)",
         &LobbyServer::AdminRemoveMac},
        {"adapters", "USER", "ask for the adapter list (command 7)", &LobbyServer::AdminAdapters},
        {"adapter", "USER N", "select the adapter at list position N, 0..9 (command 8)",
         &LobbyServer::AdminSelectAdapter},
        {"tick", "USER N", "tick request (operation 13) with tick number N",
         &LobbyServer::AdminTick},
        {"room-add", "NAME|PLAYERS|MAX|PASSWORD|WEAPONS|MAP|CODES",
         "add or replace a hosted game room; CODES are the\n"
         "map codes as hex bytes (e.g. 0105), no 00 or 3B",
         &LobbyServer::AdminRoomAdd},
        {"room-del", "NAME", "remove a hosted game room", &LobbyServer::AdminRoomDel},
        {"vip", "USER on|off", "mark a user VIP (viplist.php, member group \"v\")",
         &LobbyServer::AdminFlag},
        {"ban", "USER on|off", "refuse logins of an account", &LobbyServer::AdminFlag},
        {"rank", "USER N", "rank image index 0..16", &LobbyServer::AdminRank},
        {"mapstat", "NAME|FREQ|MINUTES|LAST", "add or replace a row of /map_statistics.pack",
         &LobbyServer::AdminMapStat},
        {"clan-create", "NAME|TAG|LEADER|GAME", "create a clan led by LEADER (game index 0..5)",
         &LobbyServer::AdminClanCreate},
        {"sessions", "", "list the lobby sessions", &LobbyServer::AdminSessions},
        {"help", "", "list the commands", &LobbyServer::AdminHelp},
    };
    return commands;
}

std::string AdminHelpText() {
    // "  name usage" in a column of 29, the description beside it (or below
    // when the usage is longer), further description lines in the same column.
    constexpr std::size_t kColumn = 31;
    // Example: '  rank USER N' is 13 characters and is padded to 31, so the help starts in the
    // same column. A line of 31 or more characters gets a line break and 31 blanks instead.
    const std::string indent(kColumn, ' ');
    std::string out;
    for (const LobbyServer::AdminCommand& c : LobbyServer::AdminCommands()) {
        std::string line = std::string("  ") + c.name;
        if (*c.usage)
            line += std::string(" ") + c.usage;
        line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + indent;
        std::string help = c.help;
        // Each newline inside a help text is followed by the indent, so continuation lines start
        // in the description column.
        for (std::size_t nl = help.find('\n'); nl != std::string::npos;
             nl = help.find('\n', nl + 1))
            help.insert(nl + 1, indent);
        out += line + help + "\n";
    }
    return out;
}

std::vector<std::string> LobbyServer::Admin(const std::string& line, Clock::time_point now) {
    (void)now;
    // A line without a blank is a command without arguments: name is the whole line and rest is
    // empty.
    AdminCall call{line, {}};
    if (auto sp = line.find(' '); sp != std::string::npos) {
        call.name = line.substr(0, sp);
        call.rest = line.substr(sp + 1);
    }
    // Names must match exactly, case included; the handler is called through its member pointer on
    // this server.
    for (const AdminCommand& c : AdminCommands())
        if (call.name == c.name)
            return (this->*c.handler)(call);
    return Err("unknown command (try help)");
}

// Sends to a bound client by name, revoked or not, and reports a missing client as an error.
LobbyServer::AdminReply LobbyServer::EncryptedTo(const std::string& user, const QString& text) {
    Client* c = FindByName(Q(user));
    if (!c)
        return Err("no lobby session for " + user);
    SendEncrypted(*c, text);
    return Ok();
}

LobbyServer::AdminReply LobbyServer::AdminHelp(AdminCall&) {
    // Replies with one line: OK followed by every command name except help.
    std::string names = "OK";
    for (const AdminCommand& c : AdminCommands())
        if (std::string_view(c.name) != "help")
            names += std::string(" ") + c.name;
    return {names};
}

LobbyServer::AdminReply LobbyServer::AdminNotify(AdminCall& call) {
    const std::string who = call.Arg();
    // TEXT is everything after USER, blanks included.
    if (who.empty() || call.rest.empty())
        return Err("usage: notify USER|* TEXT");
    // A plain datagram that starts with U+0006 reads as an encrypted one to
    // the client, so notifications always travel encrypted.
    const QString t = NotificationMessage(Q(call.rest));
    if (who == "*") {
        // '*' sends to every entry of clients_.
        for (auto& [ep, c] : clients_)
            SendEncrypted(*c, t);
        return Ok();
    }
    return EncryptedTo(who, t);
}

LobbyServer::AdminReply LobbyServer::AdminChatBan(AdminCall& call) {
    const std::string who = call.Arg();
    Client* c = FindByName(Q(who));
    if (!c)
        return Err("no lobby session for " + who);
    // The command name decides the direction, and lifting the ban also ends a flood mute.
    c->chatBanned = call.name == "chatban";
    if (!c->chatBanned)
        c->floodBanUntil = {};
    SendEncrypted(*c,
                  CommandMessage(c->chatBanned ? LobbyCommand::ChatBan : LobbyCommand::ChatUnban));
    return Ok();
}

LobbyServer::AdminReply LobbyServer::AdminCapture(AdminCall& call) {
    const std::string who = call.Arg();
    const std::string mode = call.Arg();
    std::optional<LobbyCommand> command;
    if (mode == "off")
        command = LobbyCommand::CaptureOff;
    else if (mode == "on")
        command = LobbyCommand::CaptureOn;
    else if (mode == "pause")
        command = LobbyCommand::PauseCapture;
    if (!command)
        return Err("usage: capture USER off|on|pause");
    return EncryptedTo(who, CommandMessage(*command));
}

LobbyServer::AdminReply LobbyServer::AdminAddress(AdminCall& call) {
    const std::string who = call.Arg();
    const std::string sub = call.Arg();
    const std::string ip = call.Arg();
    // SUB must be a single digit from 1 to 6, converted to the address target, and the address
    // must parse as IPv4.
    if (sub.size() != 1 || sub[0] < '1' || sub[0] > '6' || !ParseIPv4(ip, nullptr))
        return Err("usage: address USER 1..6 IPv4");
    return EncryptedTo(who, ServerAddressMessage(static_cast<AddressTarget>(sub[0] - '0'), Q(ip)));
}

LobbyServer::AdminReply LobbyServer::AdminReauth(AdminCall& call) {
    // The client honours "session expired" (5) only while it waits for the
    // answer to a re-authentication (7). Expiring therefore voids the token
    // and asks for re-authentication; the hello with the void token is
    // answered with 5 and the session ends.
    const std::string who = call.Arg();
    Client* c = FindByName(Q(who));
    if (!c)
        return Err("no lobby session for " + who);
    // Expire removes the token before revoking. Revoke then sends the re-authentication request,
    // and the hello that follows carries the removed token, so HandleHello answers session expired
    // and drops the client.
    if (call.name == "expire") {
        sessions_.Remove(c->login.token);
        Revoke(*c);
        return Ok();
    }
    SendPlain(*c, ReauthenticateMessage());
    return Ok();
}

LobbyServer::AdminReply LobbyServer::AdminServerTag(AdminCall& call) {
    const std::string who = call.Arg();
    // The tag is the rest of the line, up to 8 bytes of UTF-8.
    if (call.rest.empty() || call.rest.size() > 8)
        return Err("usage: servertag USER TAG (up to 8 characters)");
    // The client drops the payload's first two characters.
    return EncryptedTo(
        who, CommandMessage(LobbyCommand::ServerTag, QStringLiteral("  ") + Q(call.rest)));
}

LobbyServer::AdminReply LobbyServer::AdminRemoveMac(AdminCall& call) {
    const std::string who = call.Arg();
    // Only the length is checked; the 12 characters go to the client as given.
    if (call.rest.size() != 12)
        return Err("usage: removemac USER HEX12");
    return EncryptedTo(who, CommandMessage(LobbyCommand::RemoveConsole, Q(call.rest)));
}

LobbyServer::AdminReply LobbyServer::AdminAdapters(AdminCall& call) {
    const std::string who = call.Arg();
    Client* c = FindByName(Q(who));
    if (!c)
        return Err("no lobby session for " + who);
    // Reports the names collected since the previous call, then clears the list and asks the
    // client again. The client's answers to this request therefore show up on the next adapters
    // call.
    AdminReply lines;
    for (const QString& a : c->adapters)
        lines.push_back("adapter " + a.toStdString());
    c->adapters.clear();
    SendEncrypted(*c, CommandMessage(LobbyCommand::ListAdapters));
    lines.push_back("OK");
    return lines;
}

LobbyServer::AdminReply LobbyServer::AdminSelectAdapter(AdminCall& call) {
    const std::string who = call.Arg();
    const std::string n = call.Arg();
    // The client reads the position as one decimal digit.
    if (n.size() != 1 || n[0] < '0' || n[0] > '9')
        return Err("usage: adapter USER 0..9");
    return EncryptedTo(who, CommandMessage(LobbyCommand::SelectAdapter, Q(n)));
}

LobbyServer::AdminReply LobbyServer::AdminTick(AdminCall& call) {
    const std::string who = call.Arg();
    const std::string n = call.Arg();
    Client* c = FindByName(Q(who));
    if (!c)
        return Err("no lobby session for " + who);
    // atoi reads a non-number as 0; empty and out-of-range values are refused.
    const int t = std::atoi(n.c_str());
    if (n.empty() || t < 0 || t > 255)
        return Err("usage: tick USER 0..255");
    AdminReply lines;
    // The last stored answer is reported before the new request, as the code of its first
    // character.
    if (!c->lastTickAnswer.isEmpty())
        lines.push_back("last-answer " +
                        QString::number(c->lastTickAnswer[0].unicode()).toStdString());
    SendPlain(*c, TickRequestMessage(static_cast<std::uint8_t>(t)));
    lines.push_back("OK");
    return lines;
}

LobbyServer::AdminReply LobbyServer::AdminRoomAdd(AdminCall& call) {
    auto f = SplitBar(call.rest);
    if (f.size() != 7 || f[0].empty())
        return Err("usage: room-add NAME|PLAYERS|MAX|PASSWORD|WEAPONS|MAP|CODES");
    HostedRoom r;
    // The name is converted and then cut to kGameRoomNameMax bytes; room-del cuts the same way so
    // the two names match.
    r.name = Ansi(f[0]).substr(0, kGameRoomNameMax);
    r.players = Ansi(f[1]);
    r.maxPlayers = Ansi(f[2]);
    r.password = Ansi(f[3]);
    r.weapons = Ansi(f[4]);
    r.map = Ansi(f[5]);
    for (const std::string* s : {&r.players, &r.maxPlayers, &r.password, &r.weapons, &r.map})
        if (s->find(';') != std::string::npos || s->size() > 64)
            return Err("fields may not hold ';' and are up to 64 characters");
    if (r.name.find(';') != std::string::npos)
        return Err("the name may not hold ';'");
    const std::string& hex = f[6];
    // Allows at most 64 code bytes, two hex digits each.
    if (hex.size() % 2 || hex.size() > 128)
        return Err("CODES must be hex bytes");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = hex.substr(i, 2);
        const long v = std::strtol(byte.c_str(), &end, 16);
        // strtol must consume both characters, so a pair that is not two hex digits leaves end
        // short and is refused; the values 00 and 3B are refused as well. Example: '0105' gives
        // bytes 1 and 5.
        if (*end || v == 0 || v == ';')
            return Err("map codes 00 and 3B cannot be sent");
        r.mapCodes.push_back(static_cast<char>(v));
    }
    // A room with the same stored name is replaced in place; a new room is added only while there
    // are fewer than kMaxRooms.
    auto same = std::find_if(rooms_.begin(), rooms_.end(),
                             [&](const HostedRoom& x) { return x.name == r.name; });
    if (same != rooms_.end())
        *same = r;
    else if (rooms_.size() >= kMaxRooms)
        return Err("too many rooms");
    else
        rooms_.push_back(r);
    return Ok();
}

LobbyServer::AdminReply LobbyServer::AdminRoomDel(AdminCall& call) {
    const std::string name = Ansi(call.rest).substr(0, kGameRoomNameMax);
    const auto before = rooms_.size();
    std::erase_if(rooms_, [&](const HostedRoom& x) { return x.name == name; });
    // Every room with the name is removed, and finding none is an error.
    return before == rooms_.size() ? Err("no such room") : Ok();
}

LobbyServer::AdminReply LobbyServer::AdminFlag(AdminCall& call) {
    const std::string who = call.Arg();
    const std::string onoff = call.Arg();
    if (onoff != "on" && onoff != "off")
        return Err("usage: " + call.name + " USER on|off");
    const bool vip = call.name == "vip";
    // SetFlag gets 1 or 0 for the chosen column; a false return is reported as an unknown user.
    if (!db_.SetFlag(who, vip ? "vip" : "banned", onoff == "on"))
        return Err("no such user");
    // A ban removes every stored session of the user and revokes a live lobby client; lifting a
    // ban changes no session.
    if (!vip && onoff == "on") {
        // A ban ends the user's sessions at once.
        if (auto user = db_.FindUser(who))
            sessions_.RemoveUser(user->id);
        if (Client* c = FindByName(Q(who)))
            Revoke(*c);
    }
    // A VIP change updates the cached group and is announced to every live client.
    if (Client* c = FindByName(Q(who)); c && vip) {
        c->vip = onoff == "on";
        BroadcastState(*c);
    }
    return Ok();
}

LobbyServer::AdminReply LobbyServer::AdminRank(AdminCall& call) {
    const std::string who = call.Arg();
    // The rank is the rest of the line, read by atoi.
    const int r = std::atoi(call.rest.c_str());
    if (call.rest.empty() || r < 0 || r > 16)
        return Err("usage: rank USER 0..16");
    if (!db_.SetFlag(who, "rank", r))
        return Err("no such user");
    if (Client* c = FindByName(Q(who))) {
        c->rank = r;
        BroadcastState(*c);
    }
    return Ok();
}

LobbyServer::AdminReply LobbyServer::AdminMapStat(AdminCall& call) {
    auto f = SplitBar(call.rest);
    if (f.size() != 4 || f[0].empty())
        return Err("usage: mapstat NAME|FREQ|MINUTES|LAST");
    // FREQ and MINUTES are read by atoi, and LAST is stored as text.
    MapStatRow row{f[0], std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), f[3]};
    if (row.freq < 0 || row.freq > 255 || row.minutes < 0)
        return Err("FREQ is 0..255, MINUTES not negative");
    return db_.SetMapStat(row) ? Ok() : Err("database error");
}

LobbyServer::AdminReply LobbyServer::AdminClanCreate(AdminCall& call) {
    auto f = SplitBar(call.rest);
    // The name may be up to 20 bytes and the tag up to 3, the same limits as in the ClanCreate
    // record.
    if (f.size() != 4 || f[0].empty() || f[0].size() > 20 || f[1].empty() || f[1].size() > 3)
        return Err("usage: clan-create NAME|TAG|LEADER|GAME");
    auto leader = db_.FindUser(f[2]);
    const int game = std::atoi(f[3].c_str());
    if (!leader || game < 0 || game > 5)
        return Err("unknown leader or game");
    const auto id = db_.CreateClan(f[0], f[1], leader->id, game);
    if (!id)
        return Err("clan name or tag taken, or the leader has a clan of that game");
    // An online leader's cached tag is refreshed so the next user batch shows it.
    if (Client* c = FindByName(Q(leader->name)))
        c->tag = db_.ClanTagOf(leader->id);
    return {"OK " + std::to_string(id)};
}

LobbyServer::AdminReply LobbyServer::AdminSessions(AdminCall&) {
    AdminReply lines;
    // Lists every entry, revoked ones included, then OK with the count.
    for (auto& [ep, c] : clients_)
        lines.push_back("session " + c->login.user + " " + ep.text() + " room " +
                        std::to_string(c->room) + " game " + c->game.toStdString());
    lines.push_back("OK " + std::to_string(clients_.size()));
    return lines;
}

} // namespace tarn::server
