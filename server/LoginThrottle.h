#pragma once
// Back-off for password guesses. Failed logins are counted per address, per
// account and address, and per account; while any of the three has used up
// its allowance, logins are refused before the password is looked at.
// Unknown account names count like known ones, so the refusal tells
// nothing about which accounts exist. Thread-safe.

#include "RateLimit.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace tarn::server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Failures allowed at once, and how many more per minute.
    static constexpr double kAddressBurst = 30, kAddressPerMinute = 30;
    static constexpr double kPairBurst = 10, kPairPerMinute = 1;
    static constexpr double kAccountBurst = 50, kAccountPerMinute = 10;

    // False while the address or the account must wait.
    bool Allowed(std::uint32_t address, const std::string& account, Clock::time_point now);
    void Failed(std::uint32_t address, const std::string& account, Clock::time_point now);

private:
    static std::string Lower(const std::string& s);

    std::mutex mutex_;
    KeyedBuckets<std::uint32_t> address_{kAddressBurst, kAddressPerMinute / 60, 65536};
    KeyedBuckets<std::string> pair_{kPairBurst, kPairPerMinute / 60, 65536};
    KeyedBuckets<std::string> account_{kAccountBurst, kAccountPerMinute / 60, 65536};
};

} // namespace tarn::server
