#pragma once
// Token buckets per key (an address, an account, a user id) in a table of
// bounded size. Each key may spend `burst` at once and earns `perSecond`
// back. When the table is full, keys whose bucket has filled up again are
// forgotten; a new key that still finds no room is refused, so a flood of
// forged addresses can neither grow the table nor push known keys out.
// Not thread-safe: the owner locks when it is shared.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <unordered_map>

namespace tarn::server {

template <class Key, class Hash = std::hash<Key>> class KeyedBuckets {
public:
    using Clock = std::chrono::steady_clock;

    KeyedBuckets(double burst, double perSecond, std::size_t maxKeys)
        : burst_(burst), perSecond_(perSecond), maxKeys_(maxKeys) {}

    // Takes `cost` from the key's bucket; false (nothing taken) when the
    // bucket holds less.
    bool Take(const Key& key, Clock::time_point now, double cost = 1) {
        Bucket* b = Find(key, now);
        if (!b || b->tokens < cost)
            return false;
        b->tokens -= cost;
        return true;
    }

    // What the key may spend now (burst for an unknown key).
    double Available(const Key& key, Clock::time_point now) {
        auto it = buckets_.find(key);
        if (it == buckets_.end())
            return burst_;
        Refill(it->second, now);
        return it->second.tokens;
    }

    // Takes up to `cost`, allowing the bucket to go negative by what is
    // left of it: for budgets that are charged after the fact.
    void Charge(const Key& key, Clock::time_point now, double cost) {
        if (Bucket* b = Find(key, now))
            b->tokens = std::max(-burst_, b->tokens - cost);
    }

    void Forget(const Key& key) { buckets_.erase(key); }
    std::size_t Size() const { return buckets_.size(); }

private:
    struct Bucket {
        double tokens;
        Clock::time_point refill;
    };

    void Refill(Bucket& b, Clock::time_point now) const {
        const double dt = std::chrono::duration<double>(now - b.refill).count();
        if (dt > 0)
            b.tokens = std::min(burst_, b.tokens + dt * perSecond_);
        b.refill = now;
    }

    Bucket* Find(const Key& key, Clock::time_point now) {
        auto it = buckets_.find(key);
        if (it != buckets_.end()) {
            Refill(it->second, now);
            return &it->second;
        }
        if (buckets_.size() >= maxKeys_ && now - lastPurge_ >= std::chrono::seconds(1)) {
            // At most once a second, so a flood of new keys costs no scan each.
            lastPurge_ = now;
            for (auto i = buckets_.begin(); i != buckets_.end();) {
                Refill(i->second, now);
                i = i->second.tokens >= burst_ ? buckets_.erase(i) : std::next(i);
            }
        }
        if (buckets_.size() >= maxKeys_)
            return nullptr;
        return &buckets_.emplace(key, Bucket{burst_, now}).first->second;
    }

    double burst_;
    double perSecond_;
    std::size_t maxKeys_;
    Clock::time_point lastPurge_{};
    std::unordered_map<Key, Bucket, Hash> buckets_;
};

} // namespace tarn::server
