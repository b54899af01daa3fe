#include "Relay.h"

#include "common/ByteReader.h"
#include "lobby/LobbyProtocol.h"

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

} // namespace

void Relay::OnDatagram(const Endpoint& from, std::string_view data, Clock::time_point now,
                       const SendFn& send) {
    static const QByteArray ping = RelayPing(), pingReply = RelayPingReply();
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
    auto ci = clientIndex_.find(from.key());
    if (ci == clientIndex_.end()) {
        if (clients_.size() >= kMaxClients) {
            Expire(now);
            if (clients_.size() >= kMaxClients)
                return;
        }
        ci = clientIndex_.emplace(from.key(), clients_.size()).first;
        clients_.push_back({from, now});
    } else {
        clients_[ci->second].seen = now;
    }

    const bool srcGroup = (src >> 40) & 1;
    if (!srcGroup) {
        auto m = macs_.find(src);
        if (m != macs_.end()) {
            m->second = {from, now};
        } else if (macs_.size() < kMaxMacs) {
            macs_.emplace(src, MacEntry{from, now});
        }
    }
    const bool dstGroup = (dst >> 40) & 1;
    if (!dstGroup) {
        auto m = macs_.find(dst);
        if (m != macs_.end()) {
            if (!(m->second.ep == from)) {
                send(m->second.ep, data);
                ++forwarded_;
            }
            return;
        }
    }
    for (const ClientEntry& c : clients_) {
        if (!(c.ep == from)) {
            send(c.ep, data);
            ++forwarded_;
        }
    }
}

void Relay::Expire(Clock::time_point now) {
    for (auto it = macs_.begin(); it != macs_.end();) {
        if (now - it->second.seen > kIdle)
            it = macs_.erase(it);
        else
            ++it;
    }
    std::vector<ClientEntry> kept;
    kept.reserve(clients_.size());
    for (const ClientEntry& c : clients_)
        if (now - c.seen <= kIdle)
            kept.push_back(c);
    if (kept.size() == clients_.size())
        return;
    clients_ = std::move(kept);
    clientIndex_.clear();
    for (std::size_t i = 0; i < clients_.size(); ++i)
        clientIndex_[clients_[i].ep.key()] = i;
    // MACs of forgotten clients go too.
    for (auto it = macs_.begin(); it != macs_.end();) {
        if (!clientIndex_.count(it->second.ep.key()))
            it = macs_.erase(it);
        else
            ++it;
    }
}

} // namespace tarn::server
