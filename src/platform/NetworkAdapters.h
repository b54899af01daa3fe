#pragma once
// Network adapters of the machine and the adapter MAC text from which the
// machine identifier is computed.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarn::platform {

struct NetworkAdapter {
    QString name;                      // interface name, e.g. enp3s0
    int index = 0;                     // interface index
    std::array<std::uint8_t, 6> mac{}; // all zero when the adapter has no 6-byte address
    bool loopback = false;
    bool hasDevice = false; // backed by a device (not virtual: bridges, tunnels, veth, ...)
    // What the system says the adapter is: the vendor and model from the
    // device database (udev's hardware database) when it knows them, else
    // the adapter's kind and its driver, e.g. "Ethernet adapter (r8169)",
    // "Wireless adapter (iwlwifi)", "Virtual Ethernet adapter (veth)",
    // "Loopback adapter".
    QString description;
};

// The adapters listed under sysClassNet, in interface index order.
std::vector<NetworkAdapter>
ListNetworkAdapters(const QString& sysClassNet = QStringLiteral("/sys/class/net"));

// As ListNetworkAdapters, but nullopt when the folder cannot be listed at all
// (no such folder, no permission): the adapters are then unknown, which is
// not the same as a machine without adapters. `udevData` is the folder of
// udev's device records (one file "n" + interface index per adapter).
std::optional<std::vector<NetworkAdapter>>
TryListNetworkAdapters(const QString& sysClassNet = QStringLiteral("/sys/class/net"),
                       const QString& udevData = QStringLiteral("/run/udev/data"));

// One "AA:BB:CC:DD:EE:FF" + CR LF per adapter, in interface index order: the
// adapters backed by a device, or, when there is none, every non-loopback
// adapter. Adapters whose MAC is all zero are left out. Empty when none
// qualifies.
QString AdapterMacText(std::span<const NetworkAdapter> adapters);

// AdapterMacText over the machine's adapters.
QString AdapterMacText();

} // namespace tarn::platform
