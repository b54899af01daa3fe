#pragma once
// What the LAN bridge reads out of the SOCOM II LAN lobby packets: whether a
// room byte marks a game room, and a short game name. Kept here, below both
// the bridge and the shell's game tables, which share them.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarn {

// "1" to "31" for the room bytes 1 to 31 (a packet sent from a game room of
// the SOCOM II LAN lobby); "00" for every other byte (the main LAN lobby).
QString GetRoomNumberText(std::uint8_t room);

// Reads a NUL-terminated name of at most 32 characters from `bytes` (the
// bytes of a received packet from the name's place to the end of what was
// received). On a 0 byte among the first 33 bytes the result is the bytes
// before it, decoded in the ANSI code page. When 33 bytes pass without a 0
// byte, or the available bytes end before a 0 byte, the result is
// `previous`: the caller's text is kept.
QString GetPacketName(std::span<const std::uint8_t> bytes, const QString& previous);
inline QString GetPacketName(const std::uint8_t* data, std::size_t available,
                             const QString& previous) {
    return GetPacketName(std::span<const std::uint8_t>(data, data ? available : 0), previous);
}

} // namespace tarn
