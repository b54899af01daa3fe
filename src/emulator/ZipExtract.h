#pragma once
// Extracting a zip archive into a folder with libzip, for the map pack
// installer.
//
// Every entry name is checked before anything is written: a name that is
// absolute (leading "/" or "\", a drive letter) or that climbs out of the
// target folder through ".." is refused, and so is the whole archive (zip
// slip). Each file goes to a temporary file beside its target and is renamed
// over it once complete, so an interrupted extraction never leaves a
// half-written file that a later run would take for a whole one. Existing
// files are overwritten. Runs on the calling thread.

#include <QString>

#include <functional>

namespace tarn {

struct TExtractOptions {
    // Progress of the entry being extracted, 0 to 100.
    std::function<void(int percent)> ItemProgress;
    // Polled between blocks; true stops the extraction.
    std::function<bool()> Cancelled;
};

struct TExtractResult {
    bool Ok = false;
    bool Cancelled = false;
    QString Error;
    int Files = 0; // files written
};

// Whether an entry name stays inside the target folder.
bool IsSafeEntryName(const QString& name);

TExtractResult ExtractZip(const QString& zipPath, const QString& targetFolder,
                          const TExtractOptions& options = {});

} // namespace tarn
