/*
 * Lists the network interfaces by reading sysfs under sysClassNet. Each subfolder with a numeric
 * ifindex becomes an adapter, carrying its MAC, a loopback flag, whether a device backs it, and a
 * description. The description comes from udev's record when that names a model, else from the
 * adapter's kind plus its driver. The adapters are sorted by index, and AdapterMacText filters
 * them and formats their MACs as CR LF lines for the machine identifier.
 */
#include "platform/NetworkAdapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarn::platform {
namespace {

// The loopback bit in the hexadecimal value of the interface's flags attribute.
constexpr unsigned kIffLoopback = 0x8;

QByteArray readAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes are read; trimming drops sysfs's trailing newline.
    return file.read(256).trimmed();
}

// "aa:bb:cc:dd:ee:ff" -> six bytes; anything else (other address lengths,
// garbage) -> false.
bool parseMac(const QByteArray& text, std::array<std::uint8_t, 6>& mac) {
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 16);
        // Each part must be exactly two hex digits, so "a:bb:cc:dd:ee:ff" is rejected.
        if (!ok || parts[i].size() != 2 || value > 0xFF)
            return false;
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

bool isZero(const std::array<std::uint8_t, 6>& mac) {
    return std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; });
}

void appendMacLine(QString& text, const std::array<std::uint8_t, 6>& mac) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += QLatin1Char(':');
        // High nibble first, so 0x3C is written "3C".
        text += QLatin1Char(digits[mac[i] >> 4]);
        text += QLatin1Char(digits[mac[i] & 0xF]);
    }
    // Every line, the last one included, ends in CR LF.
    text += QStringLiteral("\r\n");
}

constexpr char kSysClassNet[] = "/sys/class/net";
// Values of the interface's type attribute that mark an Ethernet adapter and an adapter without a
// link-layer header.
constexpr uint kArphrdEther = 1;
constexpr uint kArphrdNone = 65534;

// "KEY=value" lines of a sysfs uevent file, or "E:KEY=value" lines of a udev
// record: the value of `key`, empty when absent.
QString keyedValue(const QByteArray& text, const QByteArray& prefix) {
    // The first line with the prefix wins; the prefix includes the '=' so that "DEVTYPE=" never
    // matches a longer key.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size())).trimmed();
    }
    return {};
}

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Up to 64 KiB is read, enough for a uevent file or a udev record.
    return file.read(64 * 1024);
}

// The driver as the kernel reports it through the ethtool interface; empty
// when the interface does not answer (loopback, no such interface here).
QString ethtoolDriver(const QString& name) {
    const QByteArray ifname = name.toLocal8Bit();
    // The name and its terminating NUL must fit in IFNAMSIZ; the zeroed request supplies the NUL.
    if (ifname.isEmpty() || ifname.size() >= IFNAMSIZ)
        return {};
    // The socket only serves as a handle for the ioctl and is closed before the result is checked.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::memcpy(request.ifr_name, ifname.constData(), static_cast<std::size_t>(ifname.size()));
    request.ifr_data = reinterpret_cast<char*>(&info);
    const int rc = ::ioctl(fd, SIOCETHTOOL, &request);
    ::close(fd);
    if (rc != 0)
        return {};
    // Forces termination in case the driver name fills the whole field.
    info.driver[sizeof(info.driver) - 1] = '\0';
    return QString::fromLatin1(info.driver);
}

QString describe(const QString& sysClassNet, const QString& udevData,
                 const NetworkAdapter& adapter) {
    // The device database names the hardware as its maker sells it.
    const QByteArray record =
        readSmallFile(udevData + QStringLiteral("/n") + QString::number(adapter.index));
    const QString vendor = keyedValue(record, "E:ID_VENDOR_FROM_DATABASE=");
    const QString model = keyedValue(record, "E:ID_MODEL_FROM_DATABASE=");
    // A vendor alone is not enough; the model must be known for the database text to be used.
    if (!model.isEmpty())
        return vendor.isEmpty() ? model : vendor + QLatin1Char(' ') + model;

    const QString dir = sysClassNet + QLatin1Char('/') + adapter.name;
    if (adapter.loopback)
        return QStringLiteral("Loopback adapter");
    const QString devType = keyedValue(readSmallFile(dir + QStringLiteral("/uevent")), "DEVTYPE=");
    bool typeOk = false;
    const uint type = readAttribute(dir + QStringLiteral("/type")).toUInt(&typeOk);
    QString kind;
    // Wireless is checked first, then the device types, then the type number. An Ethernet-type
    // adapter without a device folder is called virtual.
    if (devType == QLatin1String("wlan") || QFileInfo::exists(dir + QStringLiteral("/wireless")) ||
        QFileInfo::exists(dir + QStringLiteral("/phy80211")))
        kind = QStringLiteral("Wireless adapter");
    else if (devType == QLatin1String("bridge"))
        kind = QStringLiteral("Bridge");
    else if (devType == QLatin1String("vlan"))
        kind = QStringLiteral("VLAN adapter");
    else if (devType == QLatin1String("bond"))
        kind = QStringLiteral("Bonded adapter");
    else if (devType == QLatin1String("wireguard") || (typeOk && type == kArphrdNone))
        kind = QStringLiteral("Tunnel");
    else if (typeOk && type == kArphrdEther)
        kind = adapter.hasDevice ? QStringLiteral("Ethernet adapter")
                                 : QStringLiteral("Virtual Ethernet adapter");
    else
        kind = QStringLiteral("Network adapter");

    // The last part of the driver link's target is the driver name, e.g. ".../drivers/r8169" gives
    // "r8169".
    QString driver = QFileInfo(dir + QStringLiteral("/device/driver")).symLinkTarget();
    driver = driver.isEmpty() ? QString() : QFileInfo(driver).fileName();
    // Virtual adapters have no device folder; the kernel still names their
    // driver (veth, bridge, tun, ...) for the adapters of this machine.
    if (driver.isEmpty() && sysClassNet == QLatin1String(kSysClassNet))
        driver = ethtoolDriver(adapter.name);
    return driver.isEmpty() ? kind : kind + QStringLiteral(" (") + driver + QLatin1Char(')');
}

} // namespace

std::vector<NetworkAdapter> ListNetworkAdapters(const QString& sysClassNet) {
    return TryListNetworkAdapters(sysClassNet).value_or(std::vector<NetworkAdapter>{});
}

std::optional<std::vector<NetworkAdapter>> TryListNetworkAdapters(const QString& sysClassNet,
                                                                  const QString& udevData) {
    std::vector<NetworkAdapter> adapters;
    const QDir folder(sysClassNet);
    // A missing or unreadable folder gives nullopt, unlike an empty list.
    if (!folder.exists() || !QFileInfo(sysClassNet).isReadable())
        return std::nullopt;
    const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString dir = sysClassNet + QLatin1Char('/') + name;
        NetworkAdapter adapter;
        adapter.name = name;
        bool ok = false;
        adapter.index = readAttribute(dir + QStringLiteral("/ifindex")).toInt(&ok);
        // Entries without a readable integer ifindex are skipped.
        if (!ok)
            continue; // not an interface folder
        if (!parseMac(readAttribute(dir + QStringLiteral("/address")), adapter.mac))
            adapter.mac.fill(0);
        // Base 0 accepts sysfs's "0x..." hex form; a flags value that fails to parse means not
        // loopback.
        const uint flags = readAttribute(dir + QStringLiteral("/flags")).toUInt(&ok, 0);
        adapter.loopback = ok && (flags & kIffLoopback) != 0;
        adapter.hasDevice = QFileInfo::exists(dir + QStringLiteral("/device"));
        adapter.description = describe(sysClassNet, udevData, adapter);
        adapters.push_back(adapter);
    }
    // The stable sort keeps the folder listing's order among equal indices.
    std::stable_sort(
        adapters.begin(), adapters.end(),
        [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
    return adapters;
}

QString AdapterMacText(std::span<const NetworkAdapter> adapters) {
    std::vector<NetworkAdapter> sorted(adapters.begin(), adapters.end());
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
    // An adapter counts when it is not loopback and has a nonzero MAC.
    const auto counts = [](const NetworkAdapter& a) { return !a.loopback && !isZero(a.mac); };
    const bool anyDevice = std::any_of(sorted.begin(), sorted.end(), [&](const NetworkAdapter& a) {
        return a.hasDevice && counts(a);
    });
    QString text;
    for (const NetworkAdapter& adapter : sorted) {
        // Device-backed adapters are used when any of them counts; otherwise every counting
        // adapter is used. With eth0 (device) and veth1, only eth0 is listed; with only veth1 and
        // lo, veth1 is listed.
        if (counts(adapter) && (adapter.hasDevice || !anyDevice))
            appendMacLine(text, adapter.mac);
    }
    return text;
}

QString AdapterMacText() {
    const std::vector<NetworkAdapter> adapters = ListNetworkAdapters();
    return AdapterMacText(adapters);
}

} // namespace tarn::platform
