/*
 * Reads and writes length-prefixed ANSI text fields: one length byte, then up to capacity
 * characters. The span forms work on a field in place. The writer form always emits capacity + 1
 * bytes, so the next field follows at a fixed place.
 */
#include "ShortString.h"

#include "AnsiCodec.h"
#include "ByteReader.h"
#include "ByteWriter.h"

#include <algorithm>

namespace tarn {

QString ReadShortString(std::span<const std::uint8_t> field) {
    if (field.empty())
        return {};
    // Byte 0 holds the length, so a 33-byte field has room for 32 characters, and a damaged length
    // byte of 40 reads as 32.
    const std::size_t capacity = field.size() - 1;
    const std::size_t length = std::min<std::size_t>(field[0], capacity);
    return StringFromAnsi(reinterpret_cast<const char*>(field.data() + 1), length);
}

void WriteShortString(std::span<std::uint8_t> field, const QString& text) {
    if (field.empty())
        return;
    // Capped at 255 because the length must fit in the single length byte.
    const std::size_t capacity = std::min<std::size_t>(field.size() - 1, 255);
    const QByteArray bytes = AnsiFromString(text);
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), capacity);
    field[0] = static_cast<std::uint8_t>(length);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length,
                field.begin() + 1);
}

QString ReadShortString(ByteReader& r, std::size_t capacity) {
    return ReadShortString(r.view(capacity + 1));
}

bool WriteShortString(ByteWriter& w, std::size_t capacity, const QString& text) {
    const QByteArray bytes = AnsiFromString(text);
    const std::size_t length =
        std::min<std::size_t>({static_cast<std::size_t>(bytes.size()), capacity, std::size_t{255}});
    w.u8(static_cast<std::uint8_t>(length));
    w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length));
    // Padding makes the writer always advance 1 + length + (capacity - length) bytes; for 5 text
    // bytes and capacity 32 that is 27 zero bytes.
    return w.fill(capacity - length, 0);
}

} // namespace tarn
