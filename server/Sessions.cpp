/*
 * Issues login sessions and finds them again by token, user or address, with every public call
 * taking mutex_ and the Locked helpers assuming it is already held. Only the SHA-256 digest of a
 * token is used as a key, so a lookup hashes the token it is given first. byDigest_, byUser_ and
 * perAddress_ describe the same set of sessions, and EraseLocked is the one place that removes
 * from all three. Expiry is lazy: Find and Touch drop an expired session they meet, Create sweeps
 * only when the store is full, and Expire sweeps everything.
 */
#include "Sessions.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace tarn::server {

std::string RandomToken(std::size_t n) {
    static const char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    out.reserve(n);
    // Bytes of 248 and above are skipped so every character is equally likely.
    while (out.size() < n) {
        // 248 is 4 × 62, so each of the 62 characters is reached by exactly four byte values; a
        // 64-byte batch gives about 62 characters, so n = 32 usually needs one batch.
        unsigned char raw[64];
        RAND_bytes(raw, sizeof raw);
        for (unsigned char b : raw)
            if (b < 248 && out.size() < n)
                out.push_back(kAlphabet[b % 62]);
    }
    return out;
}

// Each digest byte becomes two hex characters, high nibble first (0xA7 gives "a7"), so SHA-256's
// 32 bytes give 64 characters.
std::string TokenDigest(const std::string& token) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(token.data(), token.size(), md, &len, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 15]);
    }
    return out;
}

SessionStore::SessionStore(std::chrono::seconds idle, std::chrono::seconds lifetime)
    : idle_(idle), lifetime_(lifetime) {}

bool SessionStore::ExpiredLocked(const LoginSession& s, Clock::time_point now) const {
    // Comparisons are strict, so a session used exactly idle_ ago is still live; either limit
    // alone ends it.
    return now - s.lastUsed > idle_ || now - s.created > lifetime_;
}

void SessionStore::EraseLocked(const std::string& digest) {
    auto it = byDigest_.find(digest);
    if (it == byDigest_.end())
        return;
    // The user index is dropped only while it still points at this digest, so erasing a superseded
    // session cannot unlink the user's newer one.
    if (auto u = byUser_.find(it->second.userId); u != byUser_.end() && u->second == digest)
        byUser_.erase(u);
    // The address count is erased at zero, so HasAddress is true only while at least one stored
    // session came from that address.
    if (auto a = perAddress_.find(it->second.address); a != perAddress_.end() && --a->second == 0)
        perAddress_.erase(a);
    byDigest_.erase(it);
}

std::optional<LoginSession> SessionStore::Create(std::int64_t userId, const std::string& user,
                                                 std::uint32_t address, Clock::time_point now,
                                                 Refusal* why) {
    // Token, pass phrase and digest are made before the lock, keeping the random and hashing work
    // outside mutex_.
    LoginSession s;
    s.token = RandomToken(32);
    s.passphrase = RandomToken(32);
    s.userId = userId;
    s.user = user;
    s.address = address;
    s.created = s.lastUsed = now;
    const std::string digest = TokenDigest(s.token);
    std::lock_guard lock(mutex_);
    // The user's old session goes before the limit checks, freeing its slot and its address count;
    // it is gone even if the new one is then refused.
    if (auto it = byUser_.find(userId); it != byUser_.end())
        EraseLocked(std::string(it->second));
    auto refuse = [&](Refusal r) -> std::optional<LoginSession> {
        if (why)
            *why = r;
        return std::nullopt;
    };
    // Expired sessions are swept only at capacity; if all 4096 are still live the login is refused
    // rather than evicting anyone.
    if (byDigest_.size() >= kMaxSessions) {
        for (auto it = byDigest_.begin(); it != byDigest_.end();) {
            // next is taken first because erasing the current element invalidates it.
            auto next = std::next(it);
            if (ExpiredLocked(it->second, now))
                EraseLocked(std::string(it->first));
            it = next;
        }
        if (byDigest_.size() >= kMaxSessions)
            return refuse(Refusal::Full);
    }
    if (auto a = perAddress_.find(address); a != perAddress_.end() && a->second >= kMaxPerAddress)
        return refuse(Refusal::AddressFull);
    // All three indexes are updated together to keep them describing the same sessions.
    byDigest_[digest] = s;
    byUser_[userId] = digest;
    ++perAddress_[address];
    if (why)
        *why = Refusal::None;
    return s;
}

std::optional<LoginSession> SessionStore::Find(const std::string& token, Clock::time_point now) {
    // An empty token is rejected without hashing or locking.
    if (token.empty())
        return std::nullopt;
    const std::string digest = TokenDigest(token);
    std::lock_guard lock(mutex_);
    auto it = byDigest_.find(digest);
    if (it == byDigest_.end())
        return std::nullopt;
    if (ExpiredLocked(it->second, now)) {
        EraseLocked(digest);
        return std::nullopt;
    }
    return it->second;
}

// Expiry is not checked here; at() relies on every byUser_ digest having its entry in byDigest_.
std::optional<LoginSession> SessionStore::FindByUser(std::int64_t userId) const {
    std::lock_guard lock(mutex_);
    auto it = byUser_.find(userId);
    if (it == byUser_.end())
        return std::nullopt;
    return byDigest_.at(it->second);
}

bool SessionStore::Touch(const std::string& token, Clock::time_point now) {
    const std::string digest = TokenDigest(token);
    std::lock_guard lock(mutex_);
    auto it = byDigest_.find(digest);
    if (it == byDigest_.end())
        return false;
    if (ExpiredLocked(it->second, now)) {
        EraseLocked(digest);
        return false;
    }
    it->second.lastUsed = now;
    return true;
}

bool SessionStore::HasAddress(std::uint32_t address) const {
    std::lock_guard lock(mutex_);
    // Counts include sessions past their time that no call has removed yet.
    return perAddress_.count(address) != 0;
}

void SessionStore::Remove(const std::string& token) {
    const std::string digest = TokenDigest(token);
    std::lock_guard lock(mutex_);
    EraseLocked(digest);
}

void SessionStore::RemoveUser(std::int64_t userId) {
    std::lock_guard lock(mutex_);
    if (auto it = byUser_.find(userId); it != byUser_.end())
        EraseLocked(std::string(it->second));
}

void SessionStore::Expire(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    for (auto it = byDigest_.begin(); it != byDigest_.end();) {
        auto next = std::next(it);
        if (ExpiredLocked(it->second, now))
            EraseLocked(std::string(it->first));
        it = next;
    }
}

std::size_t SessionStore::Size() const {
    std::lock_guard lock(mutex_);
    return byDigest_.size();
}

} // namespace tarn::server
