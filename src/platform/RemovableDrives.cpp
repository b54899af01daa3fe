/*
 * Lists the folders where filesystems on removable disks are mounted. It reads the mount table
 * from the proc filesystem, keeps devices under /dev/, follows their links to the kernel's
 * block-device name, moves from a partition to its disk through the sys filesystem, and keeps the
 * mount when that disk's removable flag is 1. Folders set through SetExtraRemovableDriveRoots,
 * held in one static list, are then added when they exist.
 */
#include "platform/RemovableDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarn::platform {
namespace {

// The mount table is small; a runaway file must not be read whole.
constexpr qint64 kMaxMountTable = 4 * 1024 * 1024;

QByteArray readSmallFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

// Name of the disk that holds the block device `name` (sdb1 -> sdb, sdb -> sdb).
QString diskOf(const QString& sysRoot, const QString& name) {
    // Only partitions have a "partition" file in their class/block entry; a whole disk, or a name
    // not listed there, is returned unchanged.
    const QString entry = sysRoot + QStringLiteral("/class/block/") + name;
    if (!QFileInfo::exists(entry + QStringLiteral("/partition")))
        return name;
    // The partition's folder lies inside its disk's folder.
    const QString real = QFileInfo(entry).canonicalFilePath();
    if (real.isEmpty())
        return name;
    // For example, /sys/class/block/sdb1 resolves to ".../block/sdb/sdb1"; the name of its parent
    // folder is "sdb".
    return QFileInfo(QFileInfo(real).path()).fileName();
}

// A function-local static, created on first use; setting and reading it are not synchronized.
QStringList& extraRoots() {
    static QStringList roots;
    return roots;
}

bool isRemovable(const QString& sysRoot, const QString& disk) {
    const QByteArray flag =
        readSmallFile(sysRoot + QStringLiteral("/block/") + disk + QStringLiteral("/removable"), 16)
            .trimmed();
    // A missing or unreadable flag file reads as empty and so counts as not removable.
    return flag == "1";
}

} // namespace

QString DecodeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Only a backslash followed by three octal digits, the first of them 0 to 3 so the value
        // fits in a byte, is an escape; any other backslash is copied as it is.
        if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' &&
            field[i + 3] <= '7') {
            // "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a blank.
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                            (field[i + 3] - '0')));
            // Together with the loop's ++i this skips all four bytes of the escape.
            i += 3;
        } else {
            out.append(c);
        }
    }
    return QFile::decodeName(out);
}

QStringList RemovableDriveRoots(const QString& procRoot, const QString& sysRoot) {
    QStringList roots;
    const QByteArray table =
        readSmallFile(procRoot + QStringLiteral("/self/mounts"), kMaxMountTable);
    for (const QByteArray& line : table.split('\n')) {
        // simplified() turns runs of whitespace into single blanks; blanks inside names are
        // written as \040, so splitting on blanks keeps the fields whole.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QString device = DecodeMountField(fields[0]);
        if (!device.startsWith(QStringLiteral("/dev/")))
            continue; // proc, tmpfs, network shares, ...
        // /dev/disk/by-uuid/... and /dev/mapper/... are links to the kernel's name.
        const QString real = QFileInfo(device).canonicalFilePath();
        // When the link cannot be resolved (the device node is missing), the name is taken from
        // the path as written.
        const QString kernelName = QFileInfo(real.isEmpty() ? device : real).fileName();
        if (kernelName.isEmpty() || !isRemovable(sysRoot, diskOf(sysRoot, kernelName)))
            continue;
        const QString root = DecodeMountField(fields[1]);
        // A folder mounted more than once is listed only the first time.
        if (!root.isEmpty() && !roots.contains(root))
            roots << root;
    }
    for (const QString& root : extraRoots()) {
        // Extra folders that do not exist, or that the mount table already gave, are left out.
        if (QFileInfo(root).isDir() && !roots.contains(root))
            roots << root;
    }
    return roots;
}

void SetExtraRemovableDriveRoots(const QStringList& roots) {
    extraRoots() = roots;
}

} // namespace tarn::platform
