#pragma once
// The lobby server (UDP 30022), the room list (UDP 3758) and the object
// server's answers (UDP 40000), with the admin commands that steer clients.
// Lives on the UDP loop thread; the database and the session store it uses
// are thread-safe.

#include "Config.h"
#include "Database.h"
#include "Endpoint.h"
#include "RateLimit.h"
#include "Relay.h"
#include "Sessions.h"
#include "lobby/LobbyCipher.h"

#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarn::server {

enum class Channel { Lobby, RoomList, Object };

class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void Send(Channel from, const Endpoint& to, std::string_view bytes) = 0;
};

struct HostedRoom {
    std::string name; // ANSI bytes
    std::string players, maxPlayers, password, weapons, map;
    std::string mapCodes; // one byte per map
};

// The game-room datagram (operation 10) of one hosted room.
std::string RoomListDatagram(const HostedRoom& room);

struct BatchEntry {
    char16_t room = 4;
    char16_t group = u'm';
    std::uint8_t rank = 0;
    std::string tag;  // UTF-8, cut to 3 bytes at a character boundary
    std::string name; // UTF-8, cut to 16 bytes at a character boundary
};
// User batches (operation 3): 256 records per datagram at most.
std::vector<std::string> UserBatchDatagrams(const std::vector<BatchEntry>& users);

// TProfile, 451 bytes.
std::string ProfileRecord(const UserRow& user, const std::string& clanName);

// The admin commands for --help: one line (or more) per command with its
// arguments and what it does.
std::string AdminHelpText();

// The lobby also tells the relays which addresses are homes: those with a
// bound, unrevoked lobby session, and the games their consoles are in.
class LobbyServer : public HomeDirectory {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxClients = 1024;
    // Datagrams from endpoints that hold no session (hellos, and whatever
    // guesses at a client's port), per address: a burst and a rate.
    static constexpr double kStrangerBurst = 20;
    static constexpr double kStrangerPerSecond = 5;
    static constexpr std::size_t kMaxRooms = 200;
    static constexpr int kMaxChatChars = 512;

    LobbyServer(Database& db, SessionStore& sessions, const ServerConfig& config, Outbox& out);
    ~LobbyServer() override;

    std::size_t SessionsAt(std::uint32_t ip) const override;
    bool SharesGame(std::uint32_t from, std::uint32_t to) const override;

    void OnLobby(const Endpoint& from, std::string_view data, Clock::time_point now);
    void OnRoomList(const Endpoint& from, std::string_view data, Clock::time_point now);
    // viaFixedAddress: the request reached the client's fixed object-server
    // address rather than the service address.
    void OnObject(const Endpoint& from, std::string_view data, bool viaFixedAddress,
                  Clock::time_point now);
    // Drops sessions idle for longer than the configured time; revokes the
    // bound clients whose login session has ended (logout elsewhere,
    // password change, ban, expiry).
    void Tick(Clock::time_point now);

    // One admin command line; the reply lines (the last starts OK or ERR).
    std::vector<std::string> Admin(const std::string& line, Clock::time_point now);

    // The admin commands: name, arguments, what it does (further lines of
    // the description after "\n") and the handler.
    struct AdminCall;
    using AdminReply = std::vector<std::string>;
    struct AdminCommand {
        const char* name;
        const char* usage;
        const char* help;
        AdminReply (LobbyServer::*handler)(AdminCall& call);
    };
    static const std::vector<AdminCommand>& AdminCommands();

    std::size_t ClientCount() const { return clients_.size(); }

private:
    struct Client;

    Client* FindByEndpoint(const Endpoint& ep);
    Client* FindByName(const QString& name);
    Client* FindForObject(const Endpoint& from, bool viaFixedAddress);
    void Bind(const LoginSession& login, const Endpoint& from, Clock::time_point now);
    void Drop(Client* c);
    // Removes a client without telling anyone.
    void Forget(Client* c);
    // The client stops counting as a home and is asked to log in again; its
    // hello is then answered "session expired".
    void Revoke(Client& c);
    void CountHome(Client& c, bool add);
    void SetGame(Client& c, const QString& game);
    bool Spend(double& tokens, Clock::time_point& refill, double burst, double perSecond,
               Clock::time_point now);
    void HandleHello(const Endpoint& from, const QString& text, Clock::time_point now);
    void HandleEncrypted(Client& c, const QString& text, Clock::time_point now);
    void HandleChat(Client& c, const QString& text, Clock::time_point now);
    void HandlePrivate(Client& c, const QString& text);
    void HandleRoomJoin(Client& c, const QString& text, Clock::time_point now);
    void HandleInvitationReply(Client& c, const QString& text, bool accept);
    void InviteToClan(Client& inviter, const QString& name);
    void InviteFriend(Client& inviter, const QString& name);

    void SendPlain(const Client& c, const QString& text);
    void SendEncrypted(Client& c, const QString& text);
    void BroadcastState(const Client& c);
    QString StateText(const Client& c) const;

    // Admin command handlers, one per entry of AdminCommands().
    AdminReply EncryptedTo(const std::string& user, const QString& text);
    AdminReply AdminNotify(AdminCall& call);
    AdminReply AdminChatBan(AdminCall& call); // chatban and chatunban
    AdminReply AdminCapture(AdminCall& call);
    AdminReply AdminAddress(AdminCall& call);
    AdminReply AdminReauth(AdminCall& call); // reauth and expire
    AdminReply AdminServerTag(AdminCall& call);
    AdminReply AdminRemoveMac(AdminCall& call);
    AdminReply AdminAdapters(AdminCall& call);
    AdminReply AdminSelectAdapter(AdminCall& call);
    AdminReply AdminTick(AdminCall& call);
    AdminReply AdminRoomAdd(AdminCall& call);
    AdminReply AdminRoomDel(AdminCall& call);
    AdminReply AdminFlag(AdminCall& call); // vip and ban
    AdminReply AdminRank(AdminCall& call);
    AdminReply AdminMapStat(AdminCall& call);
    AdminReply AdminClanCreate(AdminCall& call);
    AdminReply AdminSessions(AdminCall& call);
    AdminReply AdminHelp(AdminCall& call);

    Database& db_;
    SessionStore& sessions_;
    const ServerConfig& config_;
    Outbox& out_;
    std::map<Endpoint, std::unique_ptr<Client>> clients_;
    std::map<QString, Client*> byName_; // lower-case name
    std::vector<HostedRoom> rooms_;
    // Per address: the bound sessions and how many of them are in each game
    // ("" for none, or a console in a LAN lobby looking for a game).
    struct Home {
        std::size_t sessions = 0;
        std::map<QString, int> games;
    };
    std::unordered_map<std::uint32_t, Home> homes_;
    KeyedBuckets<std::uint32_t> strangers_{kStrangerBurst, kStrangerPerSecond, 16384};
    Clock::time_point lastSessionCheck_{};
};

} // namespace tarn::server
