#pragma once
// Fixed lookup tables that turn bytes found in game data into text: the map
// names of SOCOM 3 / Combined Assault (one shared numbering) and of SOCOM II,
// the room numbers of the SOCOM II LAN lobby and the reading of a short game
// name out of a LAN packet (both in common/LanGameNames.h, which the LAN
// bridge shares). The names are the games' own, kept exactly as
// the games' data has them (leading blanks, double blanks and misspellings
// included), because the room list shows them unchanged.

#include "common/LanGameNames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarn {

// Map name of a SOCOM 3 / Combined Assault map byte, or "Unlisted".
QString GetS3MapName(std::uint8_t map);

// Map name of a SOCOM II map byte, or "Unlisted".
QString GetS2MapName(std::uint8_t map);

// The map lines of a hosted game in the game room list: one name per map
// byte of `mapRun`, in order, up to the first 0 byte. Names come from the
// SOCOM 3 / Combined Assault table when `gameName` contains "CA:" or "S3:",
// otherwise from the SOCOM II table.
QStringList MapLines(const QString& gameName, std::span<const std::uint8_t> mapRun);
inline QStringList MapLines(const QString& gameName, const QByteArray& mapRun) {
    return MapLines(gameName, std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(mapRun.constData()),
                                  static_cast<std::size_t>(mapRun.size())));
}

} // namespace tarn
