/*
 * Extracts a zip archive with libzip in two passes. The first pass reads every entry's name and
 * size, and refuses the whole archive if any name fails IsSafeEntryName, before anything is
 * written. The second pass creates folders, then streams each file in 64 KiB blocks into a
 * QSaveFile that is committed only after its last block, reporting progress and polling for
 * cancellation between blocks. The first error ends the run with a message in Error, and files
 * committed before it stay in place.
 */
#include "emulator/ZipExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>
#include <vector>
#include <zip.h>

namespace tarn {
namespace {

struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back, which fits an archive opened
    // read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zipError(zip_t* archive) {
    return QString::fromLocal8Bit(zip_strerror(archive));
}

} // namespace

// Refuses names that could point outside the target folder once joined to it: "a/../../x" and "/x"
// are refused, "maps/a.bin" is accepted. Backslashes count as separators too.
bool IsSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // "C:..." names a drive
    if (name.contains(QChar(0)))
        return false;
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only a whole ".." part is refused; a name like "a..b" stays accepted.
    for (const QString& part : unified.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

TExtractResult ExtractZip(const QString& zipPath, const QString& targetFolder,
                          const TExtractOptions& options) {
    TExtractResult result;
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.Error = QStringLiteral("Unable to open %1: %2")
                           .arg(zipPath, QString::fromLocal8Bit(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return result;
    }
    // All entries are listed before extraction starts, so one refused name stops the archive
    // before any file is created.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    struct Entry {
        zip_uint64_t index;
        QString name;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME)) {
            result.Error =
                QStringLiteral("Unable to read %1: %2").arg(zipPath, zipError(archive.get()));
            return result;
        }
        const QString name = QString::fromUtf8(st.name);
        if (!IsSafeEntryName(name)) {
            result.Error = QStringLiteral("The archive %1 holds an entry outside its folder, "
                                          "which is refused: %2")
                               .arg(zipPath, name);
            return result;
        }
        // A size libzip does not know is stored as 0, and the progress for that entry then shows
        // 100.
        entries.push_back({zip_uint64_t(i), name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
    }

    // The target folder is normalised once; an entry "maps\a.bin" then lands at base/maps/a.bin.
    const QString base = QDir::cleanPath(targetFolder);
    std::vector<char> block(64 * 1024);
    for (const Entry& entry : entries) {
        QString relative = entry.name;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString target = QDir::cleanPath(base + QLatin1Char('/') + relative);
        // An entry name ending in a slash is a folder entry: it is only created, never opened.
        if (relative.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(target)) {
                result.Error = QStringLiteral("Unable to create the folder %1").arg(target);
                return result;
            }
            continue;
        }
        // Parent folders are created even when the archive has no folder entries for them.
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            result.Error = QStringLiteral("Unable to create the folder %1")
                               .arg(QFileInfo(target).absolutePath());
            return result;
        }
        std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive.get(), entry.index, 0));
        if (!in) {
            result.Error = QStringLiteral("Unable to read %1 from %2: %3")
                               .arg(entry.name, zipPath, zipError(archive.get()));
            return result;
        }
        // QSaveFile writes to a temporary file and replaces the target only on commit, so an error
        // or a cancel leaves any earlier file of that name unchanged.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            result.Error = QStringLiteral("Unable to create %1: %2").arg(target, out.errorString());
            return result;
        }
        if (options.ItemProgress)
            options.ItemProgress(0);
        zip_uint64_t done = 0;
        int shown = 0;
        for (;;) {
            // Checked before each block, so a cancel takes effect within one 64 KiB read.
            if (options.Cancelled && options.Cancelled()) {
                out.cancelWriting();
                result.Cancelled = true;
                return result;
            }
            const zip_int64_t n = zip_fread(in.get(), block.data(), block.size());
            if (n < 0) {
                out.cancelWriting();
                result.Error = QStringLiteral("Unable to read %1 from %2: %3")
                                   .arg(entry.name, zipPath,
                                        QString::fromLocal8Bit(zip_file_strerror(in.get())));
                return result;
            }
            if (n == 0)
                break;
            if (out.write(block.data(), n) != n) {
                out.cancelWriting();
                result.Error =
                    QStringLiteral("Unable to write %1: %2").arg(target, out.errorString());
                return result;
            }
            done += zip_uint64_t(n);
            // 3 MiB done of a 4 MiB entry gives 75; an unknown size (0) makes every block report
            // 100.
            const int percent = entry.size > 0 ? int(done * 100 / entry.size) : 100;
            if (percent != shown && options.ItemProgress) {
                shown = percent;
                // Capped because the stored size can be smaller than the bytes actually read.
                options.ItemProgress(qMin(percent, 100));
            }
        }
        if (!out.commit()) {
            result.Error = QStringLiteral("Unable to write %1: %2").arg(target, out.errorString());
            return result;
        }
        // Makes each file end at 100, for example an empty file, whose loop ends before any
        // percent is shown.
        if (options.ItemProgress && shown != 100)
            options.ItemProgress(100);
        ++result.Files;
    }
    result.Ok = true;
    return result;
}

} // namespace tarn
