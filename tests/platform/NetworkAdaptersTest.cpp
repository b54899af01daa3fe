/*
 * Tests how network adapters are read from a sys-style folder tree and how the MAC text is built
 * from them. AdapterMacText is checked on hand-made adapter lists. ListNetworkAdapters and
 * TryListNetworkAdapters are checked on a temporary tree of interface folders built by the
 * FakeSysNet fixture, and both are also run on the real machine. The expected text joins the
 * chosen adapters' addresses, each as uppercase colon-separated hex ending in CRLF, in ascending
 * index order.
 */
#include "platform/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tarn::platform;

namespace {

using Mac = std::array<std::uint8_t, 6>;
// An all-zero address stands for "no usable address": adapters holding it never appear in the MAC
// text.
constexpr Mac kZero{};
constexpr Mac kA{0x00, 0x04, 0x1f, 0xab, 0xcd, 0xef};
constexpr Mac kB{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
constexpr Mac kC{0xf0, 0xde, 0xf1, 0x00, 0x0a, 0x9b};
// Each text constant is the matching Mac above, as AdapterMacText is expected to write it:
// uppercase hex pairs joined by colons, then CRLF.
const QString kTextA = QStringLiteral("00:04:1F:AB:CD:EF\r\n");
const QString kTextB = QStringLiteral("02:42:AC:11:00:02\r\n");
const QString kTextC = QStringLiteral("F0:DE:F1:00:0A:9B\r\n");

// The parameters put device before loopback, but the NetworkAdapter initializer takes loopback
// before device, so the two are swapped on purpose here.
NetworkAdapter adapter(const char* name, int index, Mac mac, bool device, bool loopback = false) {
    return NetworkAdapter{QString::fromLatin1(name), index, mac, loopback, device};
}

TEST(AdapterMacText, ChoosesAndOrdersTheAdapters) {
    struct Case {
        const char* what;
        std::vector<NetworkAdapter> adapters;
        QString expected;
    };
    // Case 1 expects eth0 (index 2) before wlan0 (index 4), whatever their order in the list. Case
    // 2 has no device-backed adapter, so every non-loopback adapter with a non-zero address
    // counts: br0 (3) then veth1 (5), with tun0 dropped for its zero address. Case 3 shows that a
    // zero-address device does not block that fallback.
    const Case cases[] = {
        {"device-backed adapters only, in index order",
         {adapter("wlan0", 4, kC, true), adapter("lo", 1, kZero, false, true),
          adapter("docker0", 3, kB, false), adapter("eth0", 2, kA, true)},
         kTextA + kTextC},
        {"without device-backed adapters every non-loopback one",
         {adapter("lo", 1, kZero, false, true), adapter("veth1", 5, kB, false),
          adapter("tun0", 6, kZero, false), adapter("br0", 3, kC, false)},
         kTextC + kTextB},
        {"a device-backed adapter without address does not count",
         {adapter("can0", 2, kZero, true), adapter("veth1", 5, kB, false)},
         kTextB},
        {"only loopback", {adapter("lo", 1, kA, false, true)}, QString()},
        {"nothing", {}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdapterMacText(c.adapters), c.expected) << c.what;
}

class FakeSysNet : public ::testing::Test {
protected:
    // A failed temporary folder would make every later path land in the wrong place, so the test
    // stops here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Creates one interface folder holding the ifindex, address and flags files, plus an empty
    // device subfolder when device is true. That subfolder is what makes an adapter count as
    // hardware-backed in these tests.
    void add(const char* name, const char* index, const char* address, const char* flags,
             bool device) {
        const QString d = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(d));
        write(d + "/ifindex", index);
        write(d + "/address", address);
        write(d + "/flags", flags);
        if (device) {
            ASSERT_TRUE(QDir().mkpath(d + "/device"));
        }
    }
    // ASSERT_TRUE in a void helper only returns from the helper, so a failed open leaves the file
    // unwritten without ending the test.
    static void write(const QString& path, const char* text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTemporaryDir dir;
};

TEST_F(FakeSysNet, ReadsTheAdaptersInIndexOrder) {
    // enp4s0 is created before enp3s0 on purpose, so that the index-order check cannot pass just
    // because of folder creation order.
    add("lo", "1\n", "00:00:00:00:00:00\n", "0x9\n", false);
    add("enp4s0", "3\n", "f0:de:f1:00:0a:9b\n", "0x1003\n", true);
    add("enp3s0", "2\n", "00:04:1f:ab:cd:ef\n", "0x1003\n", true);
    // wg0 has an empty address and ib0 a 20-byte one. Both are expected to stay in the list, with
    // a zero Mac.
    add("wg0", "4\n", "\n", "0x91\n", false);
    add("ib0", "5\n", "80:00:00:48:fe:80:00:00:00:00:00:00:f4:52:14:03:00:7b:cb:a1\n", "0x1003\n",
        true);
    write(dir.filePath("bonding_masters"), "\n");       // a file beside the interface folders
    // A stray file and a folder without ifindex must both be skipped, leaving exactly the five
    // interfaces.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("broken"))); // no ifindex: not an interface

    const std::vector<NetworkAdapter> list = ListNetworkAdapters(dir.path());
    ASSERT_EQ(list.size(), 5u);
    const char* names[] = {"lo", "enp3s0", "enp4s0", "wg0", "ib0"};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, QString::fromLatin1(names[i]));
        // After sorting, the indexes 1 to 5 line up with list positions 0 to 4.
        EXPECT_EQ(list[i].index, int(i + 1));
    }
    EXPECT_TRUE(list[0].loopback);
    EXPECT_FALSE(list[1].loopback);
    EXPECT_EQ(list[1].mac, kA);
    EXPECT_TRUE(list[1].hasDevice);
    EXPECT_FALSE(list[3].hasDevice);
    EXPECT_EQ(list[3].mac, kZero);
    EXPECT_EQ(list[4].mac, kZero); // not a 6-byte address
    // ib0 is device-backed but has a zero Mac, so only enp3s0 (kA) and enp4s0 (kC) contribute.
    EXPECT_EQ(AdapterMacText(list), kTextA + kTextC);
}

TEST_F(FakeSysNet, FallsBackToVirtualAdapters) {
    add("lo", "1\n", "00:00:00:00:00:00\n", "0x9\n", false);
    add("veth9", "9\n", "02:42:ac:11:00:02\n", "0x1003\n", false);
    // The name eth0 does not make this adapter device-backed, because there is no device folder.
    // So the fallback orders eth0 (7) before veth9 (9).
    add("eth0", "7\n", "f0:de:f1:00:0a:9b\n", "0x1003\n", false);
    EXPECT_EQ(AdapterMacText(ListNetworkAdapters(dir.path())), kTextC + kTextB);
    // A missing root gives an empty vector here; only TryListNetworkAdapters tells it apart from
    // an empty folder.
    EXPECT_TRUE(ListNetworkAdapters(dir.filePath("missing")).empty());
}

TEST_F(FakeSysNet, DescribesEachAdapterAsTheSystemKnowsIt) {
    add("lo", "1\n", "00:00:00:00:00:00\n", "0x9\n", false);
    add("enp3s0", "2\n", "00:04:1f:ab:cd:ef\n", "0x1003\n", true);
    add("wlp2s0", "3\n", "f0:de:f1:00:0a:9b\n", "0x1003\n", true);
    add("veth9", "4\n", "02:42:ac:11:00:02\n", "0x1003\n", false);
    add("br0", "5\n", "02:42:ac:11:00:03\n", "0x1003\n", false);
    add("tun0", "6\n", "\n", "0x1091\n", false);
    add("can0", "7\n", "\n", "0x80\n", true);
    // Writes the type file into an interface folder that add has already created.
    const auto type = [&](const char* name, const char* value) {
        write(dir.filePath(QString::fromLatin1(name) + "/type"), value);
    };
    type("enp3s0", "1\n");
    type("wlp2s0", "1\n");
    type("veth9", "1\n");
    type("br0", "1\n");
    type("tun0", "65534\n");
    type("can0", "280\n");
    // br0 is marked as a bridge only through DEVTYPE in uevent, and wlp2s0 as wireless only
    // through its wireless subfolder.
    write(dir.filePath("br0/uevent"), "DEVTYPE=bridge\nINTERFACE=br0\nIFINDEX=5\n");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("wlp2s0/wireless")));
    // Drivers as the device folders link them.
    for (const char* driver : {"r8169", "iwlwifi"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("drivers/") + driver)));
    ASSERT_TRUE(QFile::link(dir.filePath("drivers/r8169"), dir.filePath("enp3s0/device/driver")));
    ASSERT_TRUE(QFile::link(dir.filePath("drivers/iwlwifi"), dir.filePath("wlp2s0/device/driver")));
    // The device database knows the Ethernet card by name.
    const QString udev = dir.filePath("udev");
    ASSERT_TRUE(QDir().mkpath(udev));
    // The database entries are named "n" plus the ifindex: n2 belongs to enp3s0 (index 2) and n3
    // to wlp2s0. When both vendor and model are present, the description is the two joined by a
    // space.
    write(udev + "/n2", "I:1234\nE:ID_VENDOR_FROM_DATABASE=Realtek Semiconductor Co., Ltd.\n"
                        "E:ID_MODEL_FROM_DATABASE=RTL8111/8168/8411 PCI Express Gigabit Ethernet "
                        "Controller\nE:ID_NET_DRIVER=r8169\n");
    // n3 holds only a driver and no names, so wlp2s0 falls back to its kind plus the driver taken
    // from the device link.
    write(udev + "/n3", "E:ID_NET_DRIVER=iwlwifi\n");

    const auto list = TryListNetworkAdapters(dir.path(), udev);
    ASSERT_TRUE(list.has_value());
    QStringList described;
    for (const NetworkAdapter& a : *list)
        described << a.name + ": " + a.description;
    // can0 has a device but no database entry, driver link or known kind, so it gets the generic
    // "Network adapter".
    EXPECT_EQ(described,
              (QStringList{"lo: Loopback adapter",
                           "enp3s0: Realtek Semiconductor Co., Ltd. RTL8111/8168/8411 PCI Express "
                           "Gigabit Ethernet Controller",
                           "wlp2s0: Wireless adapter (iwlwifi)", "veth9: Virtual Ethernet adapter",
                           "br0: Bridge", "tun0: Tunnel", "can0: Network adapter"}));
    // Without the database the kind and the driver.
    EXPECT_EQ(TryListNetworkAdapters(dir.path(), dir.filePath("no-udev"))->at(1).description,
              "Ethernet adapter (r8169)");
}

// A missing folder gives nullopt while an existing empty one gives an empty list, so callers can
// tell "cannot read" from "no adapters".
TEST_F(FakeSysNet, AFolderThatCannotBeListedIsNoEmptyList) {
    EXPECT_FALSE(TryListNetworkAdapters(dir.filePath("missing")).has_value());
    const auto empty = TryListNetworkAdapters(dir.path());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// Runs against the real system tree: every adapter must get some description, and loopback ones
// the fixed one.
TEST(NetworkAdapters, OfThisMachineAreDescribed) {
    const auto list = TryListNetworkAdapters();
    ASSERT_TRUE(list.has_value());
    for (const NetworkAdapter& a : *list) {
        EXPECT_FALSE(a.description.isEmpty()) << a.name.toStdString();
        if (a.loopback)
            EXPECT_EQ(a.description, "Loopback adapter");
    }
}

TEST(AdapterMacText, OfThisMachineIsWellFormed) {
    const QString text = AdapterMacText();
    static const QRegularExpression line(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"));
    // Empty text is allowed for machines without a qualifying adapter; otherwise every line,
    // including the last, must end in CRLF.
    ASSERT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
    for (const QString& l : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
}

} // namespace
