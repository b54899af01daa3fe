#pragma once
// The MAC list files of the bridge ("Ps2MacList.txt", "PspMacList.txt"):
// one entry a line, each ended by CR LF, in the ANSI code page, rewritten
// whole on every change.

#include <QString>
#include <QStringList>

namespace tarn {

// The lines of the file as a text list reads them (CR LF, LF or CR end a
// line; a last empty line is not an entry). A missing or unreadable file
// gives no lines. Only the first MiB is read: no list of MACs is longer, and
// a damaged file cannot fill the memory.
QStringList LoadMacListFile(const QString& path);

// Writes the lines, replacing the file (the folder is made when missing).
// False when the file could not be written.
bool SaveMacListFile(const QString& path, const QStringList& lines);

// The line of `list` equal to `text` ignoring letter case, or -1.
qsizetype MacListIndex(const QStringList& list, const QString& text);

} // namespace tarn
