/*
 * Reads a whole small file into lines, choosing the decoding from the bytes themselves.
 */
#include "emulator/TextFiles.h"

#include "common/AnsiCodec.h"

#include <QFile>
#include <QStringDecoder>

namespace tarn {

std::optional<QStringList> ReadTextLines(const QString& path) {
    constexpr qint64 kMaxSize = 4 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSize)
        return std::nullopt;
    // Asking for one byte past the limit catches a file that grew after size() was checked.
    QByteArray bytes = file.read(kMaxSize + 1);
    if (bytes.size() > kMaxSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // A single invalid UTF-8 sequence switches the whole file to StringFromAnsi.
    if (utf8.hasError())
        text = StringFromAnsi(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A file ending in a line end would otherwise give an empty last line: "a\r\nb\r\n" gives "a"
    // and "b".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line end of the last line
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

} // namespace tarn
