#pragma once
// The options dialog's rules for what the user types: MAC addresses for the
// console and PSP lists, the cleaning of the console list read from its
// file, and the two traffic ports. No window is needed for any of them.

#include <QString>
#include <QStringList>

#include <optional>

namespace tarn {

enum class TMacEntryVerdict {
    Accepted,        // Text holds the normalised form
    Malformed,       // fewer than twelve hexadecimal digits
    BroadcastOrZero, // FFFFFF-FFFFFF or 000000-000000 where those are refused
};

struct TMacEntry {
    TMacEntryVerdict Verdict = TMacEntryVerdict::Malformed;
    QString Text; // "AABBCC-DDEEFF" unless Malformed
};

// A typed MAC address: upper-cased, then normalised (NormaliseMacText).
// Consoles refuse the broadcast and all-zero addresses; PSPs take them.
TMacEntry CheckMacEntry(const QString& typed, bool refuseBroadcastAndZero);

// The console list as read from its file, cleaned from the last entry to the
// first: every entry replaced by its normalised upper-case form, and dropped
// when that is the broadcast or all-zero address or not 13 characters long.
void CleanConsoleMacList(QStringList& list);

// The two traffic ports may not be the same when both are set: true when
// both texts hold a number above 0 and the numbers are equal.
bool PortsClash(const QString& nonGamePort, const QString& gamePort);

// The value a port box gives its setting: nullopt for an empty box (the
// setting is kept) or a text that is no number; otherwise the number, at
// most 65535 (the box's maximum).
std::optional<quint16> PortBoxValue(const QString& text);

inline const QString kMacFormatMessage = QStringLiteral(
    "Please enter your Mac address in this format 0000000-000000 or 00:00:00:00:00:00 or "
    "000000000000");
inline const QString kMacBroadcastMessage =
    QStringLiteral("Mac address can not be broadcast address, or all zeros");
inline const QString kMacRefusedMessage = QStringLiteral("Failed to set new mac.");
inline const QString kPortsClashMessage =
    QStringLiteral("Non Game Traffic and Game port can not be the same value!");

} // namespace tarn
