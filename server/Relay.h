#pragma once
// A game relay: a learning switch between the homes that send to it. Each
// datagram is one Ethernet frame; its source MAC is learnt for the sender,
// a frame for a learnt MAC of another client goes to that client alone, and
// broadcast or unknown frames go to the other clients that share the
// sender's game. Frames are forwarded unchanged. A single byte U+0008 is a
// ping and is answered U+0012.
//
// Only homes take part: a datagram counts only when its source address
// holds a live lobby session (which the HTTPS login bound to that address),
// so forged sources reach nobody. Each address may hold a few client
// endpoints per session, a MAC belongs to the first endpoint that used it
// until that endpoint idles out, and each sender has a budget of bytes
// sent on its behalf per second, which bounds the fan-out of its broadcasts.
// Lives on the UDP loop thread.

#include "Endpoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarn::server {

// What a relay learns from the lobby about the homes.
class HomeDirectory {
public:
    virtual ~HomeDirectory() = default;
    // Live lobby sessions at the address; 0 when it is no home.
    virtual std::size_t SessionsAt(std::uint32_t ip) const = 0;
    // Whether a broadcast of the home at `from` may reach the home at `to`:
    // false only when the sender is in a named game and the receiver is in
    // other games and not looking for one.
    virtual bool SharesGame(std::uint32_t from, std::uint32_t to) const = 0;
};

class Relay {
public:
    using Clock = std::chrono::steady_clock;
    using SendFn = std::function<void(const Endpoint& to, std::string_view bytes)>;

    static constexpr std::size_t kMaxClients = 1024;
    // Client endpoints per lobby session at an address (the game socket,
    // and room for a restarted client while the old entry idles out).
    static constexpr std::size_t kEndpointsPerSession = 2;
    static constexpr std::size_t kMaxMacsPerClient = 8;
    static constexpr std::size_t kMaxMacs = 8192;
    static constexpr std::chrono::seconds kIdle{30};
    // Bytes sent on behalf of one sender: a steady rate and a burst.
    static constexpr double kBudgetPerSecond = 256 * 1024;
    static constexpr double kBudgetBurst = 512 * 1024;

    explicit Relay(const HomeDirectory& homes) : homes_(homes) {}

    void OnDatagram(const Endpoint& from, std::string_view data, Clock::time_point now,
                    const SendFn& send);
    // Forgets clients idle for longer than kIdle, and their MACs.
    void Expire(Clock::time_point now);

    std::size_t ClientCount() const { return clients_.size(); }
    std::size_t MacCount() const { return macs_.size(); }
    std::uint64_t Forwarded() const { return forwarded_; }
    std::uint64_t Dropped() const { return dropped_; }

private:
    struct ClientEntry {
        Endpoint ep;
        Clock::time_point seen;
        double budget = kBudgetBurst;
        Clock::time_point refill;
        std::size_t macs = 0;
    };
    struct MacEntry {
        Endpoint ep;
        Clock::time_point seen;
    };

    ClientEntry* Admit(const Endpoint& from, Clock::time_point now);
    bool Live(const ClientEntry& c, Clock::time_point now) const { return now - c.seen <= kIdle; }
    ClientEntry* Find(const Endpoint& ep);

    const HomeDirectory& homes_;
    std::vector<ClientEntry> clients_;
    std::unordered_map<std::uint64_t, std::size_t> clientIndex_; // endpoint key -> index
    std::unordered_map<std::uint32_t, std::size_t> perAddress_;  // endpoints per address
    std::unordered_map<std::uint64_t, MacEntry> macs_;
    std::vector<const ClientEntry*> targets_; // scratch list of a broadcast's receivers
    Clock::time_point lastFullExpire_{};
    std::uint64_t forwarded_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace tarn::server
