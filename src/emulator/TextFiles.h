#pragma once
// Reading the small text files of other programs (settings files of the
// emulator and of XLink Kai) line by line.

#include <QString>
#include <QStringList>

#include <optional>

namespace tarn {

// The lines of a text file without their line ends (LF or CR LF), decoded as
// UTF-8 when the bytes are valid UTF-8, else as Windows-1252; a leading
// byte order mark is dropped. nullopt when the file cannot be read or is
// larger than 4 MiB (no settings file is).
std::optional<QStringList> ReadTextLines(const QString& path);

} // namespace tarn
