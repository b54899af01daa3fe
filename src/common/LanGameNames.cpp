#include "common/LanGameNames.h"

#include "common/AnsiCodec.h"

#include <algorithm>

namespace tarn {

namespace {
// The longest name a packet can carry; a 0 byte must come within one more.
constexpr std::size_t kMaxPacketName = 32;
} // namespace

QString GetRoomNumberText(std::uint8_t room) {
    if (room >= 1 && room <= 31)
        return QString::number(room);
    return QStringLiteral("00");
}

QString GetPacketName(std::span<const std::uint8_t> bytes, const QString& previous) {
    const std::size_t limit = std::min(bytes.size(), kMaxPacketName + 1);
    for (std::size_t i = 0; i < limit; ++i) {
        if (bytes[i] == 0)
            return StringFromAnsi(reinterpret_cast<const char*>(bytes.data()), i);
    }
    return previous;
}

} // namespace tarn
