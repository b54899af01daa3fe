#pragma once
// One line per event on stderr, from any thread. Control characters and
// bytes that are not plain ASCII are written as \xNN, so that text from the
// network cannot forge or break lines of the log.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace tarn::server {

inline std::string LogEscaped(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

inline void Log(const std::string& line) {
    static std::mutex mutex;
    const std::string escaped = "tarn-server: " + LogEscaped(line) + "\n";
    std::lock_guard lock(mutex);
    std::fputs(escaped.c_str(), stderr);
    std::fflush(stderr);
}

// Dotted text of an IPv4 address in host order.
inline std::string AddressText(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
           std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

} // namespace tarn::server
