// The options dialog's rules without a window: typed MAC addresses, the
// console list's cleaning, the traffic ports, and the adapter list joined
// from the system's adapters and the capture devices.
#include "shell/OptionsRules.h"
#include "shell/AdapterList.h"

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace tarn;

// Each typed string goes through CheckMacEntry twice, once with true (console) and once with false
// (PSP). All-zero and all-FF addresses are refused with BroadcastOrZero only in the console check,
// so a PSP accepts them as ordinary addresses.
TEST(MacEntry, TypedFormsForConsolesAndPsps) {
    using V = TMacEntryVerdict;
    // One row per typed string: the verdict expected for each kind of device, and the normalised
    // text in six-digit, dash, six-digit upper-case form.
    const struct {
        const char* typed;
        V console;
        V psp;
        const char* text; // the normalised form unless malformed
    } cases[] = {
        {"aa:bb:cc:dd:ee:ff", V::Accepted, V::Accepted, "AABBCC-DDEEFF"},
        {"AABBCC-DDEEFF", V::Accepted, V::Accepted, "AABBCC-DDEEFF"},
        {"AABBCCDDEEFF", V::Accepted, V::Accepted, "AABBCC-DDEEFF"},
        {"AA-BB-CC-DD-EE-FF", V::Accepted, V::Accepted, "AABBCC-DDEEFF"},
        {"AABBCCDDEEFF0011", V::Accepted, V::Accepted, "AABBCC-DDEEFF"},
        // A leading blank pushes the last digit past the 17 characters read.
        {" 00:04:1f:12:ab:34", V::Malformed, V::Malformed, ""},
        {"AA:BB:CC:DD:EE", V::Malformed, V::Malformed, ""},
        {"", V::Malformed, V::Malformed, ""},
        {"gg:hh:ii:jj:kk:ll", V::Malformed, V::Malformed, ""},
        // Only the first 17 characters count: the blanks push digits out.
        {"AA   BB   CC   DD EE FF", V::Malformed, V::Malformed, ""},
        {"FF:FF:FF:FF:FF:FF", V::BroadcastOrZero, V::Accepted, "FFFFFF-FFFFFF"},
        {"ff-ff-ff-ff-ff-ff", V::BroadcastOrZero, V::Accepted, "FFFFFF-FFFFFF"},
        {"00:00:00:00:00:00", V::BroadcastOrZero, V::Accepted, "000000-000000"},
        // Thirteen digits: the twelfth ends the address.
        {"0000000-000000", V::BroadcastOrZero, V::Accepted, "000000-000000"},
    };
    // Both calls get the same input, so any difference between the two verdicts comes only from
    // the boolean flag.
    for (const auto& c : cases) {
        const TMacEntry console = CheckMacEntry(QString::fromLatin1(c.typed), true);
        const TMacEntry psp = CheckMacEntry(QString::fromLatin1(c.typed), false);
        EXPECT_EQ(console.Verdict, c.console) << c.typed;
        EXPECT_EQ(psp.Verdict, c.psp) << c.typed;
        // Only the PSP result's text is compared. A malformed entry must come back with empty text
        // rather than a partial address.
        EXPECT_EQ(psp.Text, QString::fromLatin1(c.text)) << c.typed;
    }
}

// CleanConsoleMacList edits the list in place. Across these cases it normalises entries and drops
// empty, broadcast, all-zero and malformed ones. In the third case, text after a complete address
// does not cost the address its place, but "00041F-12AB" is too short to keep.
TEST(MacEntry, ConsoleListFromItsFileIsCleaned) {
    const struct {
        QStringList read;
        QStringList kept;
    } cases[] = {
        {{"aabbccddeeff", "", "ffffff-ffffff"}, {"AABBCC-DDEEFF"}},
        {{"00:04:1F:12:AB:34", "000000-000000", "00041f-56cd78"},
         {"00041F-12AB34", "00041F-56CD78"}},
        {{"junk", "00041F-12AB", "00041F-12AB34 trailing"}, {"00041F-12AB34"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The case data is const, so it is copied into a list the call may rewrite.
        QStringList list = c.read;
        CleanConsoleMacList(list);
        EXPECT_EQ(list, c.kept) << c.read.join(',').toStdString();
    }
}

// A clash needs equal non-zero ports; 0 on either side never clashes. An empty box in these cases
// gives no clash. "70000" against "65535" clashes because an over-range box reads as its maximum,
// 65535.
TEST(Ports, EqualNonZeroPortsClashAndEmptyBoxesKeepTheirSetting) {
    const struct {
        const char* nonGame;
        const char* game;
        bool clash;
    } cases[] = {
        {"3000", "3000", true}, {"0", "0", false},        {"3000", "0", false},
        {"0", "3000", false},   {"3000", "3001", false},  {"", "3000", false},
        {"", "", false},        {"65535", "65535", true}, {"70000", "65535", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortsClash(QString::fromLatin1(c.nonGame), QString::fromLatin1(c.game)), c.clash)
            << c.nonGame << "/" << c.game;

    // An empty box, a sign and a non-digit each give no value at all, not zero.
    EXPECT_FALSE(PortBoxValue(QString()).has_value());
    EXPECT_FALSE(PortBoxValue(QStringLiteral("-1")).has_value());
    EXPECT_FALSE(PortBoxValue(QStringLiteral("12a")).has_value());
    // Zero is a real value here, unlike the empty box above.
    EXPECT_EQ(PortBoxValue(QStringLiteral("0")), std::optional<quint16>(0));
    EXPECT_EQ(PortBoxValue(QStringLiteral("3000")), std::optional<quint16>(3000));
    EXPECT_EQ(PortBoxValue(QStringLiteral("65535")), std::optional<quint16>(65535));
    // A box holds at most its maximum.
    EXPECT_EQ(PortBoxValue(QStringLiteral("65537")), std::optional<quint16>(65535));
    // Even a number far past the range of any integer type clamps to 65535 instead of failing.
    EXPECT_EQ(PortBoxValue(QStringLiteral("99999999999999999999999")),
              std::optional<quint16>(65535));
}

namespace {

// Builds an adapter with only name, index and description set; every other field keeps its
// default.
platform::NetworkAdapter adapter(const char* name, int index, const char* description) {
    platform::NetworkAdapter a;
    a.name = QString::fromLatin1(name);
    a.index = index;
    a.description = QString::fromLatin1(description);
    return a;
}

} // namespace

// Each record holds the description, the "name - description" text and the name. System adapters
// come first, in system order, and only when libpcap also lists their name; wlan0 is missing from
// the names, so it is dropped. The remaining capture names follow in libpcap order with an empty
// display text.
TEST(AdapterList, SystemAdaptersFirstThenCaptureOnlyDevices) {
    const std::vector<platform::NetworkAdapter> system = {
        adapter("lo", 1, "Loopback adapter"),
        adapter("enp3s0", 2, "Realtek RTL8111/8168/8411 PCI Express Gigabit Ethernet Controller"),
        adapter("wlan0", 3, "Wireless adapter (iwlwifi)"),
        adapter("veth7", 9, "Virtual Ethernet adapter (veth)"),
    };
    // libpcap's order, with its pseudo devices; wlan0 cannot be captured.
    const QStringList names = {"enp3s0", "any", "lo", "veth7", "bluetooth-monitor", "ENP3S0"};
    const QStringList descriptions = {
        "", "Pseudo-device that captures on all interfaces", "", "", "Bluetooth Linux Monitor", ""};
    const std::vector<TNicRec> list = JoinAdapters(system, names, descriptions);
    const std::vector<TNicRec> expected = {
        {"Loopback adapter", "lo - Loopback adapter", "lo"},
        {"Realtek RTL8111/8168/8411 PCI Express Gigabit Ethernet Controller",
         "enp3s0 - Realtek RTL8111/8168/8411 PCI Express Gigabit Ethernet Controller", "enp3s0"},
        {"Virtual Ethernet adapter (veth)", "veth7 - Virtual Ethernet adapter (veth)", "veth7"},
        {"Pseudo-device that captures on all interfaces", "", "any"},
        {"Bluetooth Linux Monitor", "", "bluetooth-monitor"},
        // Interface names are case-sensitive: another device.
        {"", "", "ENP3S0"},
    };
    EXPECT_EQ(list, expected);
    // Records with an empty display text are shown as "description - name", so a device with
    // neither part shows as " - ENP3S0".
    EXPECT_EQ(AdapterSelectorItems(list),
              (QStringList{"lo - Loopback adapter",
                           "enp3s0 - Realtek RTL8111/8168/8411 PCI Express Gigabit Ethernet "
                           "Controller",
                           "veth7 - Virtual Ethernet adapter (veth)",
                           "Pseudo-device that captures on all interfaces - any",
                           "Bluetooth Linux Monitor - bluetooth-monitor", " - ENP3S0"}));

    // The index is a position in the joined list: 2 is veth7, the third record. Positions past the
    // end or below zero give an empty name.
    EXPECT_EQ(GetAdapterName(list, 2), "veth7");
    EXPECT_EQ(GetAdapterName(list, 6), QString());
    EXPECT_EQ(GetAdapterName(list, -1), QString());
}

TEST(AdapterList, NoDeviceOrNoAdapterGivesAnEmptyOrCaptureOnlyList) {
    EXPECT_TRUE(JoinAdapters({}, {}, {}).empty());
    const std::vector<platform::NetworkAdapter> system = {adapter("eth0", 2, "Ethernet adapter")};
    // A system adapter alone yields nothing; it must also appear among the capture names.
    EXPECT_TRUE(JoinAdapters(system, {}, {}).empty());
    // Fewer descriptions than names: the rest have none.
    const std::vector<TNicRec> list = JoinAdapters({}, {"any", "nflog"}, {"all"});
    // Both names are kept even though only one description was given.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], (TNicRec{"", "", "nflog"}));
}

// When the list is built, NICIndex finds the name case-sensitively among the records' names and
// returns its position; capture-only names such as "any" give -1. Without a built list it searches
// the raw names case-insensitively, so "Lo" gives 2.
TEST(AdapterList, NICIndexWithAndWithoutABuiltList) {
    const std::vector<TNicRec> list = {{"d", "lo - d", "lo"}, {"e", "eth0 - e", "eth0"}};
    const QStringList names = {"eth0", "any", "lo"};
    const struct {
        bool built;
        const char* name;
        int index;
    } cases[] = {
        {true, "eth0", 1},  {true, "lo", 0},  {true, "ETH0", -1},
        {true, "any", -1},  {true, "", -1},   {false, "eth0", 0},
        {false, "ETH0", 0}, {false, "Lo", 2}, {false, "wlan0", -1},
    };
    // The streamed flag and name identify the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(NICIndex(list, c.built, names, QString::fromLatin1(c.name)), c.index)
            << c.built << " " << c.name;
}
