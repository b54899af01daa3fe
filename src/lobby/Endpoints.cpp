/*
 * Loads overrides for the process-wide endpoint table. LoadEndpoints opens "Endpoints.txt" in the
 * data folder, reads at most kMaxFileSize bytes, decodes them as UTF-8 and passes the text to
 * ApplyEndpointsText, which writes each recognised key into the table that Endpoints() returns.
 * Lines are applied in file order, so a later line for the same key wins. DnsServer and
 * WebCertSha256 values are checked first, and an invalid one leaves the earlier value in place.
 */
#include "lobby/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tarn {
namespace {

// The endpoint file is tiny; a larger one is not ours.
constexpr qint64 kMaxFileSize = 64 * 1024;

// "host" or "host:port" with port 1..65535.
bool parseDnsServer(const QString& value, QString& host, quint16& port) {
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = value;
        port = 53;
        return !host.isEmpty();
    }
    bool ok = false;
    // An empty or non-numeric port, as in "host:", leaves ok false and rejects the value.
    const uint p = value.mid(colon + 1).toUInt(&ok);
    host = value.left(colon).trimmed();
    // A host that still holds a colon is rejected, so "::1" fails: its port reads 1 but its host
    // is ":".
    if (!ok || p == 0 || p > 65535 || host.isEmpty() || host.contains(QLatin1Char(':')))
        return false;
    port = static_cast<quint16>(p);
    return true;
}

} // namespace

TEndpoints& Endpoints() {
    // Built on the first call with the compiled defaults; every caller then shares the same table.
    static TEndpoints table;
    return table;
}

void ApplyEndpointsText(TEndpoints& table, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines that start with "=", which would give an empty key.
        if (eq <= 0)
            continue;
        const QString key = raw.left(eq).trimmed();
        // Trimming also drops the "\r" of CRLF line endings, so Windows-edited files parse the
        // same way.
        const QString value = raw.mid(eq + 1).trimmed();
        if (value.isEmpty())
            continue;
        if (key == QLatin1String("WebHost")) {
            table.WebHost = value;
        } else if (key == QLatin1String("MainWebHost")) {
            table.MainWebHost = value;
        } else if (key == QLatin1String("LobbyHost")) {
            table.LobbyHost = value;
        } else if (key == QLatin1String("DnsServer")) {
            QString host;
            quint16 port = 53;
            if (parseDnsServer(value, host, port)) {
                table.DnsServer = host;
                table.DnsPort = port;
            }
        } else if (key == QLatin1String("SupportEmail")) {
            table.SupportEmail = value;
        } else if (key == QLatin1String("UsbMapsMd5")) {
            table.UsbMapsMd5 = value;
        } else if (key == QLatin1String("WebCertSha256")) {
            // Case and colons are normalised before the check, so "3f:1a:..." is accepted once it
            // becomes exactly 64 upper-case hex digits.
            QString hex = value.toUpper();
            hex.remove(QLatin1Char(':'));
            static const QRegularExpression kHex(QStringLiteral("^[0-9A-F]{64}$"));
            if (kHex.match(hex).hasMatch())
                table.WebCertSha256 = hex;
        }
    }
}

bool LoadEndpoints(const QString& dataFolder) {
    QFile file(QDir(dataFolder).filePath(QStringLiteral("Endpoints.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Anything past the cap is not read, so a longer file is applied only up to that point,
    // possibly ending in a cut line; an empty file still returns true.
    const QByteArray bytes = file.read(kMaxFileSize);
    ApplyEndpointsText(Endpoints(), QString::fromUtf8(bytes));
    return true;
}

} // namespace tarn
