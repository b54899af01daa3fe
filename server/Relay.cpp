#include "Relay.h"

#include "common/ByteReader.h"
#include "lobby/LobbyProtocol.h"

#include <algorithm>

namespace tarn::server {

namespace {

std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A MAC address as a 48-bit number, first byte highest.
std::uint64_t ReadMac(ByteReader& r) {
    const std::uint64_t high = r.u16be();
    const std::uint64_t low = r.u32be();
    return (high << 32) | low;
}

bool IsGroup(std::uint64_t mac) {
    return (mac >> 40) & 1;
}

} // namespace

Relay::ClientEntry* Relay::Find(const Endpoint& ep) {
    auto it = clientIndex_.find(ep.key());
    return it == clientIndex_.end() ? nullptr : &clients_[it->second];
}

// The sender's entry, made when the address may have another endpoint;
// nullptr when the table or the address's share of it is full.
Relay::ClientEntry* Relay::Admit(const Endpoint& from, Clock::time_point now) {
    if (ClientEntry* c = Find(from)) {
        c->seen = now;
        return c;
    }
    const std::size_t allowed = homes_.SessionsAt(from.ip) * kEndpointsPerSession;
    auto full = [&] {
        auto a = perAddress_.find(from.ip);
        return clients_.size() >= kMaxClients || (a != perAddress_.end() && a->second >= allowed);
    };
    if (full() && now - lastFullExpire_ >= std::chrono::seconds(1)) {
        lastFullExpire_ = now;
        Expire(now);
    }
    if (full())
        return nullptr;
    clientIndex_.emplace(from.key(), clients_.size());
    clients_.push_back({from, now, kBudgetBurst, now, 0});
    ++perAddress_[from.ip];
    return &clients_.back();
}

void Relay::OnDatagram(const Endpoint& from, std::string_view data, Clock::time_point now,
                       const SendFn& send) {
    static const QByteArray ping = RelayPing(), pingReply = RelayPingReply();
    // Nothing for addresses without a lobby session, pings included.
    if (homes_.SessionsAt(from.ip) == 0) {
        ++dropped_;
        return;
    }
    if (data == View(ping)) {
        send(from, View(pingReply));
        return;
    }
    ByteReader frame(data.data(), data.size());
    const std::uint64_t dst = ReadMac(frame);
    const std::uint64_t src = ReadMac(frame);
    frame.u16be(); // EtherType
    if (!frame.ok())
        return; // not an Ethernet frame
    ClientEntry* self = Admit(from, now);
    if (!self) {
        ++dropped_;
        return;
    }

    // The source MAC: learnt for the first endpoint that uses it; a frame
    // that claims a MAC another live endpoint owns is dropped.
    if (!IsGroup(src)) {
        auto m = macs_.find(src);
        if (m != macs_.end() && !(m->second.ep == from)) {
            const ClientEntry* owner = Find(m->second.ep);
            if (owner && Live(*owner, now)) {
                ++dropped_;
                return;
            }
            if (ClientEntry* old = Find(m->second.ep))
                --old->macs;
            macs_.erase(m);
            m = macs_.end();
        }
        if (m != macs_.end()) {
            m->second.seen = now;
        } else if (macs_.size() < kMaxMacs && self->macs < kMaxMacsPerClient) {
            macs_.emplace(src, MacEntry{from, now});
            ++self->macs;
        }
    }

    // The receivers: the MAC's owner, or for broadcasts and unknown MACs
    // every other live client of a home that shares the sender's game.
    targets_.clear();
    bool unicast = false;
    if (!IsGroup(dst)) {
        if (auto m = macs_.find(dst); m != macs_.end()) {
            const ClientEntry* owner = Find(m->second.ep);
            if (owner && Live(*owner, now)) {
                if (!(owner->ep == from))
                    targets_.push_back(owner);
                unicast = true;
            }
        }
    }
    if (!unicast) {
        for (const ClientEntry& c : clients_)
            if (!(c.ep == from) && Live(c, now) && homes_.SessionsAt(c.ep.ip) > 0 &&
                homes_.SharesGame(from.ip, c.ep.ip))
                targets_.push_back(&c);
    }
    if (targets_.empty())
        return;

    // The sender's budget pays for every copy; a frame it cannot pay for
    // in full is dropped.
    const double dt = std::chrono::duration<double>(now - self->refill).count();
    self->refill = now;
    self->budget = std::min(kBudgetBurst, self->budget + std::max(0.0, dt) * kBudgetPerSecond);
    const double cost = static_cast<double>(data.size()) * static_cast<double>(targets_.size());
    if (cost > self->budget) {
        ++dropped_;
        return;
    }
    self->budget -= cost;
    for (const ClientEntry* c : targets_) {
        send(c->ep, data);
        ++forwarded_;
    }
}

void Relay::Expire(Clock::time_point now) {
    std::vector<ClientEntry> kept;
    kept.reserve(clients_.size());
    for (const ClientEntry& c : clients_)
        if (Live(c, now) && homes_.SessionsAt(c.ep.ip) > 0)
            kept.push_back(c);
    if (kept.size() != clients_.size()) {
        clients_ = std::move(kept);
        clientIndex_.clear();
        perAddress_.clear();
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            clientIndex_[clients_[i].ep.key()] = i;
            ++perAddress_[clients_[i].ep.ip];
        }
    }
    // MACs of forgotten clients go too; the rest are counted again.
    for (ClientEntry& c : clients_)
        c.macs = 0;
    for (auto it = macs_.begin(); it != macs_.end();) {
        ClientEntry* owner = Find(it->second.ep);
        if (!owner) {
            it = macs_.erase(it);
        } else {
            ++owner->macs;
            ++it;
        }
    }
}

} // namespace tarn::server
