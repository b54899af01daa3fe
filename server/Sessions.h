#pragma once
// Login sessions handed out by auth.php and claimed by the lobby hello.
// Shared between the HTTPS threads and the UDP loop; every call locks.
//
// A session belongs to the address that logged in over HTTPS (which TCP
// makes unforgeable); the lobby accepts its hello from that address only.
// Sessions end when unused for the idle time, at the end of their lifetime,
// at the user's next login, at logout, and when the password changes or the
// account is banned. A full store refuses new logins: nobody's session is
// dropped to make room for another's.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarn::server {

struct LoginSession {
    std::string token;
    std::int64_t userId = 0;
    std::string user;       // spelling as registered
    std::string passphrase; // the lobby cipher's pass phrase
    std::uint32_t address = 0; // IPv4 (host order) that logged in
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point lastUsed;
};

class SessionStore {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxSessions = 4096;
    static constexpr std::size_t kMaxPerAddress = 64;

    enum class Refusal { None, Full, AddressFull };

    explicit SessionStore(std::chrono::seconds idle = std::chrono::hours(1),
                          std::chrono::seconds lifetime = std::chrono::hours(24));

    // A fresh token and pass phrase for the user; an older session of the
    // same user is replaced. nullopt (and why) when the store or the
    // address's share of it is full.
    std::optional<LoginSession> Create(std::int64_t userId, const std::string& user,
                                       std::uint32_t address, Clock::time_point now,
                                       Refusal* why = nullptr);
    std::optional<LoginSession> Create(std::int64_t userId, const std::string& user,
                                       std::uint32_t address = 0) {
        return Create(userId, user, address, Clock::now());
    }
    // The live session of the token; an expired one is removed.
    std::optional<LoginSession> Find(const std::string& token, Clock::time_point now);
    std::optional<LoginSession> Find(const std::string& token) { return Find(token, Clock::now()); }
    std::optional<LoginSession> FindByUser(std::int64_t userId) const;
    // Marks the session used (the idle time starts again); false when it is
    // gone or expired.
    bool Touch(const std::string& token, Clock::time_point now);
    // Whether a live session was made by a login from the address.
    bool HasAddress(std::uint32_t address) const;
    void Remove(const std::string& token);
    // Ends every session of the user (password change, ban).
    void RemoveUser(std::int64_t userId);
    // Removes the sessions past their idle time or lifetime.
    void Expire(Clock::time_point now);
    std::size_t Size() const;

private:
    bool ExpiredLocked(const LoginSession& s, Clock::time_point now) const;
    void EraseLocked(const std::string& digest);

    const std::chrono::seconds idle_;
    const std::chrono::seconds lifetime_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, LoginSession> byDigest_; // SHA-256 of the token
    std::map<std::int64_t, std::string> byUser_;             // user id -> digest
    std::map<std::uint32_t, std::size_t> perAddress_;
};

// Random text of n characters from [0-9A-Za-z].
std::string RandomToken(std::size_t n);
// Lower-case hex SHA-256 of a token: what is kept of it on disk.
std::string TokenDigest(const std::string& token);

} // namespace tarn::server
