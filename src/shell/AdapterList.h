#pragma once
// The options dialog's list of selectable network adapters: the adapters the
// system knows, joined with the devices the capture library can open. Its
// order is the order of the dialog's adapter selector, and the lobby's
// adapter commands and the adapter imports address adapters by their
// position in it.

#include "platform/NetworkAdapters.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace tarn {

// One selectable adapter.
struct TNicRec {
    // What the system says the adapter is, or the capture device's own
    // description for a device the system does not list as an adapter.
    QString AdapterDescription;
    // The interface name, " - " and the description, for adapters the system
    // knows; empty for the capture-only devices.
    QString AdapterFriendly;
    // The capture device name (on this platform the interface name).
    QString AdapterName;
    friend bool operator==(const TNicRec&, const TNicRec&) = default;
};

// The adapter list in selector order: first the system's adapters (in its
// order) that are capture devices too, then the capture devices the system
// does not list (pseudo devices such as "any", monitors, buses), in the
// capture list's order. Interface names are case-sensitive here, so an
// adapter joins the capture device of exactly its name.
std::vector<TNicRec> JoinAdapters(std::span<const platform::NetworkAdapter> system,
                                  const QStringList& captureNames,
                                  const QStringList& captureDescriptions);

// The selector's item texts: AdapterFriendly for the system's adapters,
// description + " - " + name for the capture-only devices.
QStringList AdapterSelectorItems(const std::vector<TNicRec>& list);

// The position of a capture device name. With a built list: the first entry
// whose AdapterName equals the name exactly, else -1. Without one (the last
// refresh failed): the position of the name in the capture device names,
// compared without regard to case, else -1.
int NICIndex(const std::vector<TNicRec>& list, bool listBuilt, const QStringList& captureNames,
             const QString& name);

// AdapterName of the entry at `index`; empty past either end.
QString GetAdapterName(const std::vector<TNicRec>& list, int index);

} // namespace tarn
