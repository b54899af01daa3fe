/*
 * Counts failed logins in three token buckets, per address, per address-and-account pair and per
 * account, under one mutex; Allowed reads all three and Failed charges all three.
 */
#include "LoginThrottle.h"

namespace tarn::server {

// Folds ASCII letters only and keeps at most 64 bytes, so "Alice" and "ALICE" share buckets.
std::string LoginThrottle::Lower(const std::string& s) {
    std::string out = s.substr(0, 64);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool LoginThrottle::Allowed(std::uint32_t address, const std::string& account,
                            Clock::time_point now) {
    const std::string name = Lower(account);
    const std::string pair = std::to_string(address) + "/" + name;
    std::lock_guard lock(mutex_);
    // Available adds no entries, so checking alone never fills the tables.
    return address_.Available(address, now) >= 1 && pair_.Available(pair, now) >= 1 &&
           account_.Available(name, now) >= 1;
}

void LoginThrottle::Failed(std::uint32_t address, const std::string& account,
                           Clock::time_point now) {
    const std::string name = Lower(account);
    const std::string pair = std::to_string(address) + "/" + name;
    std::lock_guard lock(mutex_);
    address_.Charge(address, now, 1);
    pair_.Charge(pair, now, 1);
    account_.Charge(name, now, 1);
}

} // namespace tarn::server
