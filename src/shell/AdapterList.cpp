/*
 * Builds the adapter list and reads it. JoinAdapters merges the system's adapters with the capture
 * device names; AdapterSelectorItems turns the list into selector texts; NICIndex and
 * GetAdapterName convert between a device name and its position in the list.
 */
#include "shell/AdapterList.h"

#include <QSet>

namespace tarn {

std::vector<TNicRec> JoinAdapters(std::span<const platform::NetworkAdapter> system,
                                  const QStringList& captureNames,
                                  const QStringList& captureDescriptions) {
    std::vector<TNicRec> list;
    // Membership is tested by exact name; a system adapter that has no capture device of the same
    // name is left out.
    const QSet<QString> capturable(captureNames.begin(), captureNames.end());
    QSet<QString> listed;
    for (const platform::NetworkAdapter& adapter : system) {
        // The same interface listed twice (a damaged listing) is one entry.
        if (!capturable.contains(adapter.name) || listed.contains(adapter.name))
            continue;
        listed.insert(adapter.name);
        list.push_back(TNicRec{adapter.description,
                               adapter.name + QStringLiteral(" - ") + adapter.description,
                               adapter.name});
    }
    // The capture devices that no system adapter matched follow in their own order; a name
    // repeated in the capture list is also added once.
    for (qsizetype i = 0; i < captureNames.size(); ++i) {
        const QString& name = captureNames.at(i);
        if (listed.contains(name))
            continue;
        listed.insert(name);
        // Descriptions pair with names by index, so a shorter description list leaves the
        // remaining devices without a description.
        const QString description =
            i < captureDescriptions.size() ? captureDescriptions.at(i) : QString();
        // An empty AdapterFriendly marks a capture-only device, which AdapterSelectorItems shows
        // as description + " - " + name.
        list.push_back(TNicRec{description, QString(), name});
    }
    return list;
}

QStringList AdapterSelectorItems(const std::vector<TNicRec>& list) {
    QStringList items;
    items.reserve(static_cast<qsizetype>(list.size()));
    for (const TNicRec& entry : list) {
        if (!entry.AdapterFriendly.isEmpty())
            items.append(entry.AdapterFriendly);
        else
            items.append(entry.AdapterDescription + QStringLiteral(" - ") + entry.AdapterName);
    }
    return items;
}

int NICIndex(const std::vector<TNicRec>& list, bool listBuilt, const QStringList& captureNames,
             const QString& name) {
    // With a built list the comparison is exact and returns the first equal name; otherwise the
    // capture names are compared without regard to case.
    if (listBuilt) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].AdapterName == name)
                return static_cast<int>(i);
        return -1;
    }
    for (qsizetype i = 0; i < captureNames.size(); ++i)
        if (captureNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString GetAdapterName(const std::vector<TNicRec>& list, int index) {
    // A negative index is rejected before the cast, so it never wraps to a large unsigned value.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return {};
    return list[static_cast<std::size_t>(index)].AdapterName;
}

} // namespace tarn
