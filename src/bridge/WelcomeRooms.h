#pragma once
// The LAN game room entries the bridge answers the consoles' LAN lobby
// requests with. The room's name is what the bridge wants the console's user
// to read on the television (a welcome, a pairing code, a set-up hint); the
// bytes around the name are the games' own and are sent exactly as they are.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarn {

inline constexpr std::size_t kS2RoomSize = 414;
inline constexpr std::size_t kCaRoomSize = 476;
// Where the 25-byte name field lies in each entry.
inline constexpr std::size_t kS2RoomNameOffset = 90;
inline constexpr std::size_t kCaRoomNameOffset = 272;
inline constexpr std::size_t kRoomNameLength = 25;
// The two bytes of a Combined Assault entry that echo the request's bytes
// 12 and 13.
inline constexpr std::size_t kCaRoomEchoOffset = 16;

using S2RoomEntry = std::array<std::uint8_t, kS2RoomSize>;
using CaRoomEntry = std::array<std::uint8_t, kCaRoomSize>;

// The text of a room name as the name field holds it: 7-bit ASCII, every
// character above U+007F becomes "?", at most 25 characters (a longer text
// is cut), the rest of the field zero.
std::array<std::uint8_t, kRoomNameLength> RoomNameField(const QString& text);

// SOCOM II room entry named `text`.
S2RoomEntry s2WelcomeRoom(const QString& text);
// Combined Assault room entry named `text`.
CaRoomEntry WelcomeRoom(const QString& text);

} // namespace tarn
