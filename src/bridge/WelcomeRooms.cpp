/*
 * Builds the two LAN room entries from fixed byte tables. Each entry starts zeroed and Put writes
 * a sparse list of non-zero head bytes into it. RoomNameField then fills the 25-byte name field.
 * The tail comes last: SOCOM II copies a 66-byte start, while Combined Assault writes another
 * sparse list whose offsets count from the tail's start. Each call returns a fresh array and
 * shares no state.
 */
#include "bridge/WelcomeRooms.h"

#include <QList>
#include <cstring>
#include <utility>

namespace tarn {

namespace {

using Byte = std::pair<std::uint16_t, std::uint8_t>; // offset, value

// SOCOM II: the non-zero bytes of the 90-byte head.
constexpr Byte kS2Head[] = {{2, 0x92},  {3, 0x01},  {12, 0x02}, {13, 0x1b}, {42, 0x0a},
                            {43, 0xfd}, {45, 0x01}, {46, 0x0d}, {48, 0x02}, {50, 0x04},
                            {62, 0x01}, {66, 0x4a}, {67, 0x0e}, {82, 0x02}, {86, 0x02}};
// The 299-byte tail: the game's map list and its closing bytes.
constexpr std::size_t kS2TailOffset = kS2RoomNameOffset + kRoomNameLength;
constexpr std::uint8_t kS2TailStart[] = {
    0x00, 'd',  'o',  'm',  0x00, 'V',  'I',  'G',  'I',  'L',  'A',  'N',  'C',  'E',
    0x00, 'T',  'H',  'E',  ' ',  'M',  'I',  'X',  'E',  'R',  0x00, 'F',  'O',  'X',
    'H',  'U',  'N',  'T',  0x00, 'S',  'U',  'J',  'O',  0x00, 0x45, 0x44, 0x0b, 0x05,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x06, 0x48, 0x07, 0x0c, 0x34, 0x48, 0x49, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd8, 0x46, 0x27};
static_assert(sizeof(kS2TailStart) == 66);
// 90 + 25 + 299 = 414, so the head, name and tail fill the whole entry.
static_assert(kS2TailOffset + 299 == kS2RoomSize);

// Combined Assault: the non-zero bytes of the 272-byte head.
constexpr Byte kCaHead[] = {
    {0, 0xc3},   {1, 0x81},   {2, 0xd8},   {3, 0x01},   {5, 0x1a},   {6, 0xd6},   {7, 0x01},
    {8, 0x01},   {9, 0x80},   {10, 0xa0},  {12, 0x01},  {16, 0x7c},  {17, 0x50},  {20, 0x01},
    {24, 0x24},  {28, 0x46},  {30, 0x0b},  {31, 0x02},  {32, 0x01},  {36, 0x09},  {108, 0x06},
    {112, 0x0a}, {113, 0xfd}, {115, 0x01}, {120, 0x4a}, {121, 0x0e}, {122, 0x79}, {123, 0x88},
    {124, 0x01}, {132, 0x01}, {172, 0x02}, {173, 0x80}, {174, 0x2c}, {175, 0x01}, {210, 0x02},
    {224, 0x07}, {225, 0x65}, {226, 0xfc}, {227, 0x78}, {264, 0x01}, {268, 0x02}};
// The non-zero bytes of the 179-byte tail, in the tail's own offsets.
constexpr std::size_t kCaTailOffset = kCaRoomNameOffset + kRoomNameLength;
// Offsets count from kCaTailOffset (272 + 25 = 297), so {1, 0x34} lands at byte 298.
constexpr Byte kCaTail[] = {{1, 0x34},  {2, 0x01},  {7, 0x20},  {8, 0x6f},  {9, 0x70},
                            {15, 0x2f}, {16, 0xed}, {17, 0xff}, {18, 0x01}, {39, 0x38},
                            {47, 0x64}, {48, 0x0b}, {49, 0x06}, {50, 0x7f}, {51, 0x07}};
// 272 + 25 + 179 = 476, matching the Combined Assault entry size.
static_assert(kCaTailOffset + 179 == kCaRoomSize);

// Only the listed bytes are written and every other byte keeps its value, so callers pass a zeroed
// entry. Each base + offset must stay below N: the heads' largest offsets (86, 268) sit before the
// name fields.
template <std::size_t N, std::size_t M>
void Put(std::array<std::uint8_t, N>& entry, std::size_t base, const Byte (&bytes)[M]) {
    for (const Byte& b : bytes)
        entry[base + b.first] = b.second;
}

} // namespace

std::array<std::uint8_t, kRoomNameLength> RoomNameField(const QString& text) {
    std::array<std::uint8_t, kRoomNameLength> field{};
    std::size_t n = 0;
    // One byte per character (a character outside the basic plane is one
    // "?", not two).
    for (const uint c : text.toUcs4()) {
        // After 25 characters the rest is dropped, and a full field has no terminating zero.
        if (n == field.size())
            break;
        // For example, "Héllo" gives 'H', '?', 'l', 'l', 'o' followed by 20 zero bytes.
        field[n++] = c <= 0x7F ? static_cast<std::uint8_t>(c) : std::uint8_t{'?'};
    }
    return field;
}

S2RoomEntry s2WelcomeRoom(const QString& text) {
    S2RoomEntry entry{};
    Put(entry, 0, kS2Head);
    const auto name = RoomNameField(text);
    std::memcpy(entry.data() + kS2RoomNameOffset, name.data(), name.size());
    // Only 66 of the 299 tail bytes are copied; the other 233 stay zero from the value-initialised
    // entry.
    std::memcpy(entry.data() + kS2TailOffset, kS2TailStart, sizeof(kS2TailStart));
    return entry;
}

CaRoomEntry WelcomeRoom(const QString& text) {
    CaRoomEntry entry{};
    Put(entry, 0, kCaHead);
    const auto name = RoomNameField(text);
    std::memcpy(entry.data() + kCaRoomNameOffset, name.data(), name.size());
    Put(entry, kCaTailOffset, kCaTail);
    return entry;
}

} // namespace tarn
