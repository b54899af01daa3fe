// The PSP ad-hoc bridge module (its list and file, the capture filter, the
// adapter change, forwarding to the PSP relay, injection and the "/psp"
// state text) and the MAC list files.

#include "BridgeTestSupport.h"
#include "bridge/MacListFile.h"
#include "bridge/PspAdHoc.h"
#include "bridge/SnifferModule.h"
#include "common/ServerAddresses.h"
#include "common/UdpSocket.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarn;
using namespace tarn::test;

namespace {

// Loopback addresses. The relay is the address the module forwards to and accepts datagrams from.
// The stranger is a second sender whose datagrams must be refused. Relay() binds both on the game
// port, so the host must be able to bind 127.0.0.x addresses other than 127.0.0.1.
const QString kPspRelay = QStringLiteral("127.0.0.81");
const QString kStranger = QStringLiteral("127.0.0.82");
// The filter the module sets when its MAC list is empty. The tests see it after an adapter change
// with no list and after the last entry is removed, so they compare against this constant rather
// than spell the filter out.
const QString kSilent = QStringLiteral("ether src FFFEFF1a1a1a");

// A raw ad-hoc frame (EtherType 88c8) of `size` bytes from `src`.
Bytes AdHocFrame(const SNOOPMACADDRESS& src, std::size_t size) {
    // Every byte starts as 0xff. Bytes 6..11 then take the source MAC, and bytes 12..13 take the
    // EtherType.
    Bytes f(14, 0xff);
    std::copy(src.begin(), src.end(), f.begin() + 6);
    f[12] = 0x88, f[13] = 0xc8;
    // Each padding byte is its own index cut to a byte, so frames of different sizes differ. For
    // example, size 60 gives bytes 14..59 with the values 14..59, while size 61 adds one more byte
    // valued 60.
    for (std::size_t i = f.size(); i < size; ++i)
        f.push_back(static_cast<std::uint8_t>(i));
    return f;
}

class Psp : public ::testing::Test {
protected:
    // The data folder and the relay address are set before the module is built, because a newly
    // built module reads its list from the file in that folder.
    void SetUp() override {
        BridgeSettings().DataFolder = dir.path();
        ServerAddresses().PspServerIP = kPspRelay;
        // The fourth field of each device is not read by these tests. An index given to
        // PSPAdapterChange is first turned into a name through DeviceNames, and the device-order
        // test relies on that.
        backend.Devices = {{"eth0", "Wired", true, 0x0000FFFFu},
                           {"wlan0", "Wireless", false, 0xFFFFFFFFu}};
        module = std::make_unique<TPspAdHocModule>(nullptr, &backend);
        // Stands in for the adapter names the bridge recorded at start. The list is read when the
        // hook is called, not when it is set.
        module->DeviceNames = [this] {
            QStringList names;
            for (const auto& d : deviceNamesAtStart)
                names << d;
            return names;
        };
    }
    // Releasing the module here closes its capture and socket while the backend, the relays and
    // the temporary folder still exist.
    void TearDown() override { module.reset(); }

    // Returns the fake source the backend handed out most recently for the device the capture
    // component opened. After a restart this is the newest source, so the filter read through it
    // is the current one.
    std::shared_ptr<FakeCaptureSource> Capture() {
        return backend.last(module->CapTime1->OpenedDevice());
    }

    // Binds a socket on `address` at the game port and appends every datagram it receives to
    // `relayed`, whichever relay received it. The socket is kept in `relays`, so the returned
    // reference stays valid until the fixture ends.
    UdpSocket& Relay(const QString& address) {
        auto s = std::make_unique<UdpSocket>();
        QString error;
        EXPECT_TRUE(s->bindAddress(address, kPspGamePort, &error)) << error.toStdString();
        s->setReceiver([this](const QByteArray& d, const QString&, quint16) {
            relayed.emplace_back(d.begin(), d.end());
        });
        relays.push_back(std::move(s));
        return *relays.back();
    }

    QTemporaryDir dir;
    FakeCaptureBackend backend;
    QStringList deviceNamesAtStart = {"eth0", "wlan0"};
    std::unique_ptr<TPspAdHocModule> module;
    std::vector<std::unique_ptr<UdpSocket>> relays;
    std::vector<Bytes> relayed;
};

} // namespace

// Before any adapter change nothing is opened and the socket is idle. The capture component
// already holds the non-promiscuous mode, timeout 1 and capture length 1514 that the open will
// later pass on.
TEST_F(Psp, StateBeforeAnyAdapterChange) {
    EXPECT_EQ(module->GetState(), "Adapter not active \r\nPackets In: 0 Packets Out: 0");
    EXPECT_EQ(module->objectName(), "PspAdHocModule");
    EXPECT_FALSE(module->PspSock->isActive());
    EXPECT_FALSE(module->CapTime1->promoucous());
    EXPECT_FALSE(module->CapTime1->ThreadSafe());
    EXPECT_EQ(module->CapTime1->TimeOut(), 1);
    EXPECT_EQ(module->CapTime1->CapLen(), 1514);
    EXPECT_TRUE(backend.opened().empty());
}

// Adding a MAC rebuilds the filter text with the hyphen dropped. With no adapter chosen, nothing
// is opened and the state still reads "not active".
TEST_F(Psp, ListChangesBeforeAnAdapterIsChosenOpenNothing) {
    ASSERT_TRUE(module->AddPspMac("AABBCC-DDEEFF"));
    EXPECT_EQ(module->CapTime1->Filter(), "(ether src AABBCCDDEEFF)");
    EXPECT_FALSE(module->CapTime1->active());
    EXPECT_TRUE(backend.opened().empty());
    EXPECT_EQ(module->GetState(), "Adapter not active \r\nPackets In: 0 Packets Out: 0");
}

TEST_F(Psp, AdapterChangeStartsTheCaptureWithTheListsFilter) {
    module->PspMacList = {"AABBCC-DDEEFF"};
    // Index 1 names "wlan0" through DeviceNames.
    module->PSPAdapterChange(1);
    ASSERT_TRUE(module->CapTime1->active());
    EXPECT_EQ(module->CapTime1->OpenedDevice(), "wlan0");
    EXPECT_EQ(module->CapTime1->AdapterIndex(), 1);
    // The second start only notes that the capture runs.
    EXPECT_EQ(module->CapTime1->Error(), "Error: Already open");
    EXPECT_TRUE(module->PspSock->isActive());
    // Exactly one open was made, although the capture was started twice.
    const auto all = backend.opened();
    ASSERT_EQ(all.size(), 1u);
    const auto& opened = all.back();
    EXPECT_EQ(opened.Device, "wlan0");
    EXPECT_FALSE(opened.Options.Promiscuous);
    EXPECT_TRUE(opened.Options.Immediate);
    EXPECT_EQ(opened.Options.ReadTimeOut, 1);
    EXPECT_EQ(opened.Options.SnapLen, 1514);
    EXPECT_EQ(opened.Source->filter(), "(ether src AABBCCDDEEFF)");
    EXPECT_EQ(module->GetState(), "Adapter Active! \r\nPackets In: 0 Packets Out: 0");
}

// The filter joins the entries with " or ", each without its hyphen. Duplicates are compared
// without regard to case. The file lists the entries in order, each followed by CR LF.
TEST_F(Psp, AddingAndRemovingRestartsTheCaptureAndRewritesTheFile) {
    module->PSPAdapterChange(1);
    EXPECT_EQ(Capture()->filter(), kSilent);
    ASSERT_TRUE(module->AddPspMac("AABBCC-DDEEFF"));
    EXPECT_EQ(Capture()->filter(), "(ether src AABBCCDDEEFF)");
    // The open count is recorded here to show that the refused duplicate triggers no reopen.
    const auto opens = backend.opened().size();
    EXPECT_FALSE(module->AddPspMac("aabbcc-ddeeff")); // case is ignored
    EXPECT_EQ(backend.opened().size(), opens);        // and nothing restarts
    ASSERT_TRUE(module->AddPspMac("112233445566"));
    EXPECT_EQ(Capture()->filter(), "(ether src AABBCCDDEEFF or ether src 112233445566)");
    EXPECT_EQ(module->PSPMacA, QStringList({"AABBCC-DDEEFF", "112233445566"}));
    QFile file(dir.filePath("PspMacList.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("AABBCC-DDEEFF\r\n112233445566\r\n"));
    file.close();

    // Removal also ignores case. Removing the same entry a second time returns false because it is
    // already gone.
    ASSERT_TRUE(module->RemovePspMac("aabbcc-ddeeff"));
    EXPECT_FALSE(module->RemovePspMac("AABBCC-DDEEFF"));
    EXPECT_EQ(Capture()->filter(), "(ether src 112233445566)");
    // Removing the last one leaves the filter that captures nothing.
    ASSERT_TRUE(module->RemovePspMac("112233445566"));
    EXPECT_EQ(module->CapTime1->Filter(), kSilent);
    EXPECT_EQ(Capture()->filter(), kSilent);
    EXPECT_TRUE(module->CapTime1->active());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An empty list is saved as an empty file.
    EXPECT_EQ(file.readAll(), QByteArray());
    file.close();

    // A new module loads the list.
    module->AddPspMac("AABBCC-DDEEFF");
    module.reset();
    module = std::make_unique<TPspAdHocModule>(nullptr, &backend);
    EXPECT_EQ(module->PspMacList, QStringList{"AABBCC-DDEEFF"});
    EXPECT_EQ(module->PSPMacA, QStringList{"AABBCC-DDEEFF"});
}

TEST_F(Psp, TheChosenAdapterIsOpenedByNameWhenTheDeviceOrderChanged) {
    // The position was taken from the bridge's list at start; the adapter
    // has moved in the enumeration since.
    backend.Devices = {{"wlan0", "Wireless", false, 0xFFFFFFFFu},
                       {"usb0", "New adapter", false, 0xFFFFFFFFu},
                       {"eth0", "Wired", true, 0x0000FFFFu}};
    module->PSPAdapterChange(1);
    ASSERT_TRUE(module->CapTime1->active());
    EXPECT_EQ(module->CapTime1->OpenedDevice(), "wlan0");
    // Gone altogether: the capture stays off with the component's error.
    module->CapTime1->setActive(false);
    // Index 1 still names "wlan0" through DeviceNames. "wlan0" is no longer enumerated, so the
    // open fails.
    backend.Devices = {{"eth0", "Wired", true, 0x0000FFFFu}};
    module->PSPAdapterChange(1);
    EXPECT_FALSE(module->CapTime1->active());
    EXPECT_EQ(module->CapTime1->Error(), "Invalid Adapter Index");
    // Without the bridge's names the position alone counts.
    module->DeviceNames = nullptr;
    module->PSPAdapterChange(0);
    EXPECT_EQ(module->CapTime1->OpenedDevice(), "eth0");
    module->PSPAdapterChange(5);
    EXPECT_FALSE(module->CapTime1->active());
    EXPECT_EQ(module->CapTime1->Error(), "Invalid Adapter Index");
    EXPECT_TRUE(module->GetState().startsWith("Adapter not active \r\n"));
}

// Each frame pushed into the fake capture reaches the relay unchanged as one datagram. Only
// PacketsOut counts these sends.
TEST_F(Psp, CapturedFramesGoToTheRelayWhole) {
    Relay(kPspRelay);
    module->PspMacList = {"AABBCC-DDEEFF"};
    module->PSPAdapterChange(1);
    const SNOOPMACADDRESS psp{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes full = AdHocFrame(psp, 1514);
    const Bytes small = AdHocFrame(psp, 60);
    Capture()->push(full);
    Capture()->push(small);
    // Captured short of its wire length: what was captured goes.
    Capture()->push(AdHocFrame(psp, 100), 1400);
    ASSERT_TRUE(WaitFor([&] { return relayed.size() == 3; }));
    EXPECT_EQ(relayed[0].size(), 1514u);
    EXPECT_EQ(relayed[0], full);
    EXPECT_EQ(relayed[1], small);
    EXPECT_EQ(relayed[2], AdHocFrame(psp, 100));
    EXPECT_EQ(module->PacketsOut.load(), 3u);
    EXPECT_EQ(module->GetState(), "Adapter Active! \r\nPackets In: 0 Packets Out: 3");

    // No relay known: nothing leaves, nothing counts. (The handler is
    // called here directly, so that it has run when the relay comes back.)
    ServerAddresses().PspServerIP.clear();
    // With the relay address cleared, the handler drops frames without sending or counting them.
    module->RelayAddressChanged();
    module->CapTime1CaptureData(module->CapTime1, nullptr, small.data(),
                                static_cast<int>(small.size()));
    EXPECT_EQ(module->PacketsOut.load(), 3u);
    ServerAddresses().PspServerIP = kPspRelay;
    module->RelayAddressChanged();
    // Its 61 bytes tell this frame apart from the 60-byte one, so relayed[3] can only be this
    // frame.
    const Bytes marker = AdHocFrame(psp, 61);
    module->CapTime1CaptureData(module->CapTime1, nullptr, marker.data(),
                                static_cast<int>(marker.size()));
    ASSERT_TRUE(WaitFor([&] { return relayed.size() == 4; }));
    EXPECT_EQ(relayed[3], marker);
    EXPECT_EQ(module->PacketsOut.load(), 4u);
}

// A datagram is injected only when it comes from the relay address and is at most 1515 bytes long;
// 1516 bytes are refused. PacketsIn counts only injections that succeeded, so a failed send adds
// nothing.
TEST_F(Psp, RelayDatagramsAreInjectedOnlyFromThePspRelay) {
    module->PSPAdapterChange(1);
    auto capture = Capture();
    const Bytes frame = AdHocFrame({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 1514);
    const QByteArray datagram(reinterpret_cast<const char*>(frame.data()),
                              static_cast<qsizetype>(frame.size()));
    struct Case {
        const char* name;
        QString from;
        QByteArray data;
        bool injected;
    } cases[] = {
        {"relay", kPspRelay, datagram, true},
        {"stranger", kStranger, datagram, false},
        {"longest frame", kPspRelay, QByteArray(1515, 'x'), true},
        {"longer than a frame", kPspRelay, QByteArray(1516, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = capture->sent().size();
        module->PspSockUDPRead(c.data, c.from, kPspGamePort);
        ASSERT_EQ(capture->sent().size(), before + (c.injected ? 1 : 0));
        if (c.injected) {
            EXPECT_EQ(capture->sent().back(), Bytes(c.data.begin(), c.data.end()));
        }
    }
    // Two cases injected: "relay" and "longest frame".
    EXPECT_EQ(module->PacketsIn.load(), 2u);
    capture->setSendFails(true);
    // The send fails here, so the count stays at 2.
    module->PspSockUDPRead(datagram, kPspRelay, kPspGamePort);
    EXPECT_EQ(module->PacketsIn.load(), 2u);
    capture->setSendFails(false);

    // Through the socket.
    UdpSocket& relay = Relay(kPspRelay);
    UdpSocket& stranger = Relay(kStranger);
    const quint16 port = module->PspSock->localPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(stranger.sendTo("127.0.0.1", port, datagram));
    ASSERT_TRUE(relay.sendTo("127.0.0.1", port, datagram));
    ASSERT_TRUE(WaitFor([&] { return module->PacketsIn.load() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(module->PacketsIn.load(), 3u);
    EXPECT_EQ(capture->sent().back(), frame);
    EXPECT_EQ(module->GetState(), "Adapter Active! \r\nPackets In: 3 Packets Out: 0");
}

// Lines may end in CR LF, LF or a lone CR. Empty lines between entries are kept, no empty entry
// follows the last line end, and byte 0xe9 is read as the character U+00E9. A missing file gives
// an empty list, and saving creates the missing "sub" folder.
TEST(MacListFile, LinesAsATextListReadsThemAndABoundedRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"CR LF", "AABBCC-DDEEFF\r\n112233-445566\r\n", {"AABBCC-DDEEFF", "112233-445566"}},
        {"LF, no last end", "AABBCC-DDEEFF\n112233-445566", {"AABBCC-DDEEFF", "112233-445566"}},
        {"CR", "AABBCC-DDEEFF\r112233-445566\r", {"AABBCC-DDEEFF", "112233-445566"}},
        {"empty line kept",
         "AABBCC-DDEEFF\r\n\r\n112233-445566\r\n",
         {"AABBCC-DDEEFF", "", "112233-445566"}},
        {"ANSI byte", "AABBCC-DDEEF\xe9\r\n", {QString("AABBCC-DDEEF") + QChar(0xe9)}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(LoadMacListFile(path), c.lines);
    }
    EXPECT_TRUE(LoadMacListFile(dir.filePath("missing.txt")).isEmpty());
    // Written back with CR LF after every line, in the ANSI code page.
    ASSERT_TRUE(SaveMacListFile(dir.filePath("sub/out.txt"),
                                {"AABBCC-DDEEFF", QString("X") + QChar(0xe9)}));
    QFile out(dir.filePath("sub/out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("AABBCC-DDEEFF\r\nX\xe9\r\n"));
    // A damaged file of many MiB: only the first MiB is read.
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    const QByteArray line("AABBCC-DDEEFF\r\n");
    for (int i = 0; i < 3 * 1024 * 1024 / line.size(); ++i)
        big.write(line);
    big.close();
    const QStringList lines = LoadMacListFile(path);
    EXPECT_LE(lines.size(), 1024 * 1024 / line.size() + 1);
    EXPECT_GT(lines.size(), 1024 * 1024 / line.size() - 1);
}
