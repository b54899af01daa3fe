/*
 * Loads, saves and searches the bridge's MAC list files. Loading splits the text on CR LF, LF or
 * CR. Saving writes each line in the ANSI code page with CR LF and replaces the file only when the
 * whole write is committed.
 */
#include "bridge/MacListFile.h"

#include "common/AnsiCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarn {

namespace {
constexpr qint64 kMaxListFile = 1024 * 1024;
}

QStringList LoadMacListFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The read stops at kMaxListFile bytes, so in a longer file the last line read may be cut
    // short.
    const QString text = StringFromAnsi(file.read(kMaxListFile));
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // A CR directly followed by LF counts as one break. For example, "a\r\nb" gives "a" and
        // "b", while "a\r\rb" gives "a", "" and "b".
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last break is kept as an entry, but a file that ends with a break adds no
    // empty line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

bool SaveMacListFile(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += AnsiFromString(line);
        bytes += "\r\n";
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old list in place.
    return file.commit();
}

qsizetype MacListIndex(const QStringList& list, const QString& text) {
    for (qsizetype k = 0; k < list.size(); ++k)
        if (list.at(k).compare(text, Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

} // namespace tarn
