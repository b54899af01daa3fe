/*
 * Runs the PSP bridge. The constructor sets up a UDP socket and a capture component, ModuleCreate
 * loads the MAC list from disk, and PSPAdapterChange picks the adapter and starts capture with a
 * filter built from that list. Captured frames reach CapTime1CaptureData on the capture thread and
 * go to the address held in relayAddress_. Datagrams from the relay reach PspSockUDPRead and are
 * written back through CapTime1. AddPspMac and RemovePspMac save the file, refresh PSPMacA and
 * rebuild the filter, which restarts capture only after an adapter has been chosen.
 */
#include "bridge/PspAdHoc.h"

#include "bridge/MacListFile.h"
#include "bridge/SnifferModule.h"
#include "common/NetText.h"
#include "common/ServerAddresses.h"
#include "common/UdpSocket.h"
#include "platform/ShellFolders.h"

#include <array>
#include <cstring>

namespace tarn {

namespace {

// This is the largest datagram PspSockUDPRead accepts. The datagram is copied into a stack array
// of this size, so a longer one is dropped before the copy.
constexpr int kFrameBuffer = 1515; // TPacketData
constexpr int kReadTimeOut = 1;
// The capture buffer and both socket buffers are each 4 * 1024 * 1024 = 4194304 bytes.
constexpr int kCaptureBuffer = 4 * 1024 * 1024;
constexpr int kSocketBuffer = 4 * 1024 * 1024;

// Used whenever no non-empty list line yields a term, so the filter never ends up as an empty pair
// of parentheses.
const QString kSilentFilter = QStringLiteral("ether src FFFEFF1a1a1a");

QString AddressText(std::uint32_t ip) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 0xFF)
        .arg((ip >> 8) & 0xFF)
        .arg(ip & 0xFF);
}

} // namespace

// A null backend is passed on to the capture component unchanged. The capture is set
// non-promiscuous with a 1514-byte capture length. ModuleCreate runs last, after both components
// exist.
TPspAdHocModule::TPspAdHocModule(QObject* parent, ICaptureBackend* backend) : QObject(parent) {
    setObjectName(QStringLiteral("PspAdHocModule"));

    PspSock = new UdpSocket(this);
    PspSock->setObjectName(QStringLiteral("PspSock"));
    PspSock->setBufferSizes(kSocketBuffer, kSocketBuffer);
    PspSock->setReceiver([this](const QByteArray& data, const QString& peer, quint16 port) {
        PspSockUDPRead(data, peer, port);
    });

    CapTime1 = new TCapTime(this, backend);
    CapTime1->setObjectName(QStringLiteral("CapTime1"));
    CapTime1->setAdapterIndex(0);
    CapTime1->setPromoucous(false);
    CapTime1->setCapLen(1514);
    CapTime1->setThreadSafe(false);
    CapTime1->setTimeOut(kReadTimeOut);
    CapTime1->setBufferSize(kCaptureBuffer);
    CapTime1->OnCaptureData = [this](TCapBase* s, const pcap_pkthdr* h, PPAcketData d, int n) {
        CapTime1CaptureData(s, h, d, n);
    };

    ModuleCreate(this);
}

TPspAdHocModule::~TPspAdHocModule() {
    // The capture thread sends through PspSock: stop it first.
    CapTime1->setActive(false);
}

void TPspAdHocModule::ModuleCreate(QObject*) {
    // The list is read from the data folder file and the counters restart at zero. No filter is
    // built and nothing is opened here, so capture waits for PSPAdapterChange.
    PspMacList = LoadMacListFile(PspMacListPath());
    FillPspMacA();
    PacketsIn = 0;
    PacketsOut = 0;
}

QString TPspAdHocModule::PspMacListPath() const {
    // An empty DataFolder setting falls back to the local application data folder plus "/TARN".
    QString folder = BridgeSettings().DataFolder;
    if (folder.isEmpty())
        folder =
            platform::GetSpecialFolder(platform::CSIDL_LOCAL_APPDATA) + QStringLiteral("/TARN");
    return folder + QStringLiteral("/PspMacList.txt");
}

void TPspAdHocModule::FillPspMacA() {
    PSPMacA.clear();
    // Only the first 13 characters are kept, the length of "AABBCC-DDEEFF"; a shorter line is kept
    // whole.
    for (const QString& line : PspMacList)
        PSPMacA.append(line.left(13));
}

void TPspAdHocModule::SavePspMacList() {
    SaveMacListFile(PspMacListPath(), PspMacList);
}

// Example: the lines "AABBCC-DDEEFF" and "112233-445566" give "(ether src AABBCCDDEEFF or ether
// src 112233445566)". Only the first dash of each line is removed, and empty lines add no term.
void TPspAdHocModule::BuildPspFilter() {
    QString filter = QStringLiteral("(");
    int terms = 0;
    for (const QString& line : PspMacList) {
        if (line.isEmpty())
            continue;
        if (terms++ > 0)
            filter += QStringLiteral(" or ");
        QString mac = line;
        const qsizetype dash = mac.indexOf(QLatin1Char('-'));
        if (dash >= 0)
            mac.remove(dash, 1);
        filter += QStringLiteral("ether src ") + mac;
    }
    filter += QLatin1Char(')');
    if (terms == 0)
        filter = kSilentFilter;
    CapTime1->setFilter(filter);
    CapTime1->setActive(false);
    // Until the user (or the login) has chosen the PSP adapter there is
    // nothing to restart: the capture never opens an adapter nobody chose.
    if (adapterChosen_)
        CapTime1->setActive(true);
}

// The order matters. The capture is stopped, the socket is bound if it is not yet, and the relay
// address is taken before the adapter is set, so frames captured after the restart already have a
// destination.
void TPspAdHocModule::PSPAdapterChange(int position) {
    if (CapTime1->active())
        CapTime1->setActive(false);
    if (!PspSock->isActive())
        PspSock->bind(0);
    RelayAddressChanged();
    CapTime1->setAdapterIndex(position);
    QString name;
    // Without DeviceNames, or with a position outside the list, the pinned name is set empty.
    if (DeviceNames) {
        const QStringList names = DeviceNames();
        if (position >= 0 && position < names.size())
            name = names.at(position);
    }
    CapTime1->setAdapterName(name);
    // This is set before BuildPspFilter so that this call restarts the capture.
    adapterChosen_ = true;
    BuildPspFilter();
    // The capture runs already; this only notes so in its error text.
    CapTime1->setActive(true);
}

// A MAC that MacListIndex already finds returns false and leaves the file and filter untouched.
// Otherwise the file is saved before PSPMacA and the filter are rebuilt.
bool TPspAdHocModule::AddPspMac(const QString& text) {
    if (MacListIndex(PspMacList, text) >= 0)
        return false;
    PspMacList.append(text);
    SavePspMacList();
    FillPspMacA();
    BuildPspFilter();
    return true;
}

// Removes the entry MacListIndex finds. A MAC that is not listed returns false and nothing is
// saved.
bool TPspAdHocModule::RemovePspMac(const QString& text) {
    const qsizetype at = MacListIndex(PspMacList, text);
    if (at < 0)
        return false;
    PspMacList.removeAt(at);
    SavePspMacList();
    FillPspMacA();
    BuildPspFilter();
    return true;
}

QString TPspAdHocModule::GetState() const {
    const QString head = CapTime1->active() ? QStringLiteral("Adapter Active! ")
                                            : QStringLiteral("Adapter not active ");
    return head + QStringLiteral("\r\n") + QStringLiteral("Packets In: ") +
           QString::number(PacketsIn.load()) + QStringLiteral(" Packets Out: ") +
           QString::number(PacketsOut.load());
}

void TPspAdHocModule::RelayAddressChanged() {
    const QString text = ServerAddresses().PspServerIP;
    // Text that is not a valid IPv4 address stores 0, and CapTime1CaptureData then drops every
    // frame until a valid address is set.
    relayAddress_.store(IsValidIPv4(text) ? StrToIP(text) : 0);
}

void TPspAdHocModule::CapTime1CaptureData(TCapBase*, const pcap_pkthdr*, PPAcketData Data,
                                          int size) {
    if (!Data || size <= 0)
        return;
    const std::uint32_t ip = relayAddress_.load(std::memory_order_relaxed);
    if (ip == 0)
        return;
    // The address text is made again only when the relay changes, so the
    // per-frame path does not allocate for it.
    thread_local std::uint32_t cachedIp = 0;
    thread_local QString cachedText;
    // Each capture thread keeps its own copy. A relay change shows up on the next frame, because
    // ip no longer equals cachedIp.
    if (ip != cachedIp || cachedText.isEmpty()) {
        cachedIp = ip;
        cachedText = AddressText(ip);
    }
    // The frame goes as it was captured, byte for byte. Only a frame that
    // left counts as sent to the relay.
    if (PspSock->sendTo(cachedText, kPspGamePort,
                        QByteArrayView(reinterpret_cast<const char*>(Data), size)))
        PacketsOut.fetch_add(1, std::memory_order_relaxed);
}

// Only datagrams whose sender text exactly equals PspServerIP are written out. An empty relay
// setting rejects everything, and a datagram over 1515 bytes is dropped rather than cut.
void TPspAdHocModule::PspSockUDPRead(const QByteArray& data, const QString& peerAddress, quint16) {
    const QString& relay = ServerAddresses().PspServerIP;
    if (relay.isEmpty() || peerAddress != relay || data.size() > kFrameBuffer)
        return;
    std::array<std::uint8_t, kFrameBuffer> frame;
    const auto length = static_cast<std::size_t>(data.size());
    std::memcpy(frame.data(), data.constData(), length);
    // PacketsIn counts a datagram only when SendPacket returns 0.
    if (CapTime1->SendPacket(std::span<const std::uint8_t>(frame.data(), length)) == 0)
        PacketsIn.fetch_add(1, std::memory_order_relaxed);
}

} // namespace tarn
