#include "shell/OptionsRules.h"

#include "common/NetText.h"

namespace tarn {
namespace {

bool isBroadcastOrZero(const QString& mac) {
    return mac == QLatin1String("FFFFFF-FFFFFF") || mac == QLatin1String("000000-000000");
}

// The number of a port box: digits only (a sign or blanks make it no
// number). A box holds at most 65535, as a number box with that maximum
// does; a longer text typed past its validator counts as the maximum.
std::optional<quint16> portNumber(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value > 0xFFFF)
        return quint16{0xFFFF};
    return static_cast<quint16>(value);
}

} // namespace

TMacEntry CheckMacEntry(const QString& typed, bool refuseBroadcastAndZero) {
    const QString mac = NormaliseMacText(typed.toUpper());
    if (mac.size() != 13)
        return {TMacEntryVerdict::Malformed, QString()};
    if (refuseBroadcastAndZero && isBroadcastOrZero(mac))
        return {TMacEntryVerdict::BroadcastOrZero, mac};
    return {TMacEntryVerdict::Accepted, mac};
}

void CleanConsoleMacList(QStringList& list) {
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QString mac = NormaliseMacText(list.at(i)).toUpper();
        if (isBroadcastOrZero(mac) || mac.size() != 13)
            list.removeAt(i);
        else
            list[i] = mac;
    }
}

bool PortsClash(const QString& nonGamePort, const QString& gamePort) {
    const auto a = portNumber(nonGamePort);
    const auto b = portNumber(gamePort);
    return a && b && *a > 0 && *b > 0 && *a == *b;
}

std::optional<quint16> PortBoxValue(const QString& text) {
    return portNumber(text);
}

} // namespace tarn
