// TDataModule2: the consoles' LAN lobby traffic and the pairing of consoles.
//
// The bridge plays a game host at 10.253.0.1 for the consoles' LAN lobby
// (UDP port 3658): it answers their lobby requests with fake game rooms whose
// names carry a welcome, a pairing code or a set-up hint, advises in the chat
// when a console's address set-up is wrong, learns each listed console's
// address and relay from its requests, and follows the game the console is
// in. Everything here runs on the main thread.

#include "bridge/SnifferModule.h"

#include "bridge/WelcomeRooms.h"
#include "common/ByteWriter.h"
#include "common/ErrorLog.h"
#include "common/ExceptionName.h"
#include "common/LanGameNames.h"
#include "common/NetText.h"
#include "common/ServerAddresses.h"

#include <QSet>
#include <cstring>

namespace tarn {

namespace {

constexpr SNOOPMACADDRESS kBroadcastMac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The payloads the handler tells apart by their length.
constexpr std::size_t kS2RequestLength = 18;
constexpr std::size_t kCaRequestLength = 160;
constexpr std::size_t kS2AnnouncementLength = 414;

// Reply lengths: IPv4 total length and UDP length of each game's reply.
constexpr std::uint16_t kS2ReplyIpLength = 442;
constexpr std::uint16_t kS2ReplyUdpLength = 422;
constexpr std::uint16_t kCaReplyIpLength = 504;
constexpr std::uint16_t kCaReplyUdpLength = 484;
constexpr std::size_t kReplyHeaderLength = 42;

// Where a SOCOM II announcement carries its room byte and its game name.
constexpr std::size_t kAnnouncementRoom = 46;
constexpr std::size_t kAnnouncementName = 90;
constexpr std::size_t kAnnouncementNameBytes = 33;

// The pairing codes: 100 to 998.
constexpr int kFirstCode = 100;
constexpr int kCodeCount = 899;

using Octets = std::array<std::uint8_t, 4>;

// The four bytes of an address field as they stand on the wire.
Octets OctetsOf(std::uint32_t wire) {
    Octets o;
    std::memcpy(o.data(), &wire, 4);
    return o;
}

std::uint32_t WireOf(const Octets& o) {
    std::uint32_t v;
    std::memcpy(&v, o.data(), 4);
    return v;
}

const QString kCrLf = QStringLiteral("\r\n");

// The chat-area marker lines (not lobby messages) end with the control
// character U+0001, which no typed line holds.
constexpr char16_t kMarkerEnd = 1;

QString Marker(const char* text) {
    return QString::fromLatin1(text) + QChar(kMarkerEnd);
}

// The 42 header bytes of a reply to the request whose headers are given:
// back to the console from 10.253.0.1 (Ethernet source ReplyMac), with the
// reply's lengths, a new IPv4 checksum and no UDP checksum. The UDP ports
// stay as the request had them.
std::array<std::uint8_t, kReplyHeaderLength> ReplyHeader(const ETHERNET_HDR& request, IP_HDR ip,
                                                         UDP_HDR udp, std::uint16_t ipLength,
                                                         std::uint16_t udpLength) {
    ETHERNET_HDR eth;
    eth.Destination = request.Source;
    eth.Source = ReplyMac;
    eth.Protocol = HostToNet16(kEtherTypeIPv4);
    ip.Destination = ip.Source;
    ip.Source = WireOf({10, 253, 0, 1});
    ip.Length = HostToNet16(ipLength);
    ip.Checksum = HostToNet16(IPChecksum(ip));
    udp.Length = HostToNet16(udpLength);
    udp.Checksum = 0;
    std::array<std::uint8_t, kReplyHeaderLength> out{};
    ByteWriter w(out);
    w.record(eth);
    w.record(ip);
    w.record(udp);
    return out;
}

// Sends reply frames (the header and one room entry each) on a capture
// component's handle. A Combined Assault entry carries the request's bytes
// 12 and 13 at its bytes 16 and 17.
class ReplySender {
public:
    ReplySender(TCustomSnoop* component, const std::array<std::uint8_t, kReplyHeaderLength>& header)
        : component_(component), header_(header) {}
    void echo(std::uint8_t first, std::uint8_t second) {
        echo_ = true;
        echoBytes_ = {first, second};
    }
    void send(std::span<const std::uint8_t> entry) {
        std::array<std::uint8_t, kReplyHeaderLength + kCaRoomSize> frame{};
        ByteWriter w(frame);
        w.bytes(header_);
        w.bytes(entry);
        if (!w.ok())
            return;
        if (echo_ && entry.size() > kCaRoomEchoOffset + 1) {
            frame[kReplyHeaderLength + kCaRoomEchoOffset] = echoBytes_[0];
            frame[kReplyHeaderLength + kCaRoomEchoOffset + 1] = echoBytes_[1];
        }
        // A failed send is not reported; the console asks again.
        component_->SendPacket(w.written());
    }

private:
    TCustomSnoop* component_;
    std::array<std::uint8_t, kReplyHeaderLength> header_;
    bool echo_ = false;
    std::array<std::uint8_t, 2> echoBytes_{};
};

// The room names of the set-up hints. The leading "Â" characters are not
// ASCII and read "?" on the television.
const QStringList& NetmaskHints() {
    static const QStringList hints = {QStringLiteral("\u00C2\u00C2Invaid Netmask"),
                                      QStringLiteral("\u00C2Change PS2 Netmask"),
                                      QStringLiteral("to 255.255.0.0.")};
    return hints;
}
const QStringList& AddressHints() {
    static const QStringList hints = {QStringLiteral("\u00C2\u00C2Invaid IP"),
                                      QStringLiteral("\u00C2Check TARN Chat"),
                                      QStringLiteral("for more details.")};
    return hints;
}

QString PairCodeName(const QString& line) {
    return line.section(QLatin1Char('='), 0, 0);
}
QString PairCodeValue(const QString& line) {
    const qsizetype at = line.indexOf(QLatin1Char('='));
    return at < 0 ? QString() : line.mid(at + 1);
}

} // namespace

void TDataModule2::UDPRQsCaptureUDPData(TCustomSnoop*, const pcap_pkthdr*,
                                        ETHERNET_HDR* EthernetHeader, IP_HDR* IPHeader,
                                        UDP_HDR* UDPHeader, const std::uint8_t* UDPData,
                                        int UDPDataLength) {
    if (!EthernetHeader || !IPHeader || !UDPHeader || UDPDataLength < 0 ||
        (!UDPData && UDPDataLength > 0))
        return;
    try {
        HandleLobbyRequest(
            *EthernetHeader, *IPHeader, *UDPHeader,
            std::span<const std::uint8_t>(UDPData, static_cast<std::size_t>(UDPDataLength)));
    } catch (const std::exception& e) {
        ErrorLog().append(QStringLiteral("843 ") + ExceptionClassName(e) + QLatin1Char(' ') +
                          QString::fromLocal8Bit(e.what()));
    }
}

void TDataModule2::HandleLobbyRequest(const ETHERNET_HDR& eth, const IP_HDR& ip, const UDP_HDR& udp,
                                      std::span<const std::uint8_t> payload) {
    // 1. Who asks.
    const SNOOPMACADDRESS mac = eth.Source;
    const QString macText = MacToStr(mac);
    const Octets source = OctetsOf(ip.Source);

    // 2. The address set-up. The advice goes into the chat once per run; the
    // flags are judged for every frame.
    bool InvalidIP = false;
    bool InvalidNetmask = false;
    if (source[0] != 10 || source[1] != 253) {
        const QString marker = Marker("Invaid IP");
        if (!ChatHolds(marker)) {
            ChatLine(marker);
            ChatLine(QStringLiteral(
                         "Detected PlayStation2/3 system with invaid IP Address configuration.") +
                     kCrLf +
                     QStringLiteral(
                         "You can correct this by setting your Ps2/3 IP configuration manually. "
                         "To do this on the LAN connect screen go to Edit Configuration and ether "
                         "create, or edit your network configuration setting. You should use the "
                         "information supply below"));
            // The address the DHCP responder would give this console.
            ChatLine(QStringLiteral("For your configuration enter in this IP 10.253.") +
                     QString::number(mac[4]) + QLatin1Char('.') + QString::number(mac[5]) + kCrLf +
                     QStringLiteral("Netmask: 255.255.0.0") + kCrLf +
                     QStringLiteral("Default Gateway 10.253.0.1") + kCrLf +
                     QStringLiteral(
                         "If Dns require put 10.253.0.1 for primary and leave secondary blank"));
            ChatLine(QString());
        }
        InvalidIP = true;
    } else if (eth.Destination == kBroadcastMac) {
        if (OctetsOf(ip.Destination) == Octets{10, 253, 255, 255}) {
            InvalidIP = false;
            InvalidNetmask = false;
        } else {
            const QString marker = Marker("Invaid Netmask");
            if (!ChatHolds(marker)) {
                ChatLine(marker);
                ChatLine(
                    QStringLiteral(
                        "Detected PlaySTation2/3 system with invaid netmask you can correct this "
                        "by going to edit Configuraiton on the LAN connection screen and editing "
                        "your current network setting to use this netmask instead 255.255.0.0.") +
                    kCrLf +
                    QStringLiteral("Your other settings like IP address could be left a lone you "
                                   "just need to current netmask to 255.255.0.0."));
                ChatLine(QString());
            }
            InvalidNetmask = true;
        }
    }

    // 4. What the console sent: the length tells; every offset read below
    // lies inside a payload of that length.
    const std::size_t length = payload.size();
    const bool s2Request = length == kS2RequestLength && payload[2] == 0x06 && payload[13] == 0x13;
    const bool caRequest = length == kCaRequestLength;
    if (s2Request || caRequest) {
        if (caRequest && (payload[0] != 0xc3 || payload[1] != 0x81))
            return;
        // Before the first login there are no welcome rooms: nothing is sent
        // or learned.
        const std::vector<std::uint8_t>& welcome = s2Request ? S2RoomTemplate : CaRoomTemplate;
        if (welcome.size() != (s2Request ? kS2RoomSize : kCaRoomSize))
            return;
        // 3. The reply header, from the request's headers.
        ReplySender reply(
            UDPRQs, s2Request ? ReplyHeader(eth, ip, udp, kS2ReplyIpLength, kS2ReplyUdpLength)
                              : ReplyHeader(eth, ip, udp, kCaReplyIpLength, kCaReplyUdpLength));
        if (caRequest)
            reply.echo(payload[12], payload[13]);
        auto room = [&](const QString& text) {
            if (s2Request) {
                const S2RoomEntry entry = s2WelcomeRoom(text);
                reply.send(entry);
            } else {
                const CaRoomEntry entry = WelcomeRoom(text);
                reply.send(entry);
            }
        };
        reply.send(welcome);

        const auto table = Consoles();
        const QByteArray ansiMac = macText.toLatin1();
        if (table &&
            table->holdsMacString(ansiMac.constData(), static_cast<std::size_t>(ansiMac.size()))) {
            // A listed console: its address and the relay of the game it asks.
            const int slot = Ps2MacAddrIndex(mac, *table, static_cast<int>(table->count()));
            if (slot >= 0) {
                TConsoleInfo& info = table->Slots[static_cast<std::size_t>(slot)];
                info.Ps2Ip.store(ip.Source);
                if (s2Request)
                    info.setRelay(ServerAddresses().S2ServerIP, kS2GamePort);
                else
                    info.setRelay(ServerAddresses().CaServerIP, kCaGamePort);
            }
            if (caRequest) {
                GameStats.GameName = QStringLiteral("CA Main LAN Lobby");
                GameNameAge = 0;
            }
            const QStringList* hints =
                InvalidNetmask ? &NetmaskHints() : (InvalidIP ? &AddressHints() : nullptr);
            if (hints)
                for (const QString& text : *hints)
                    room(text);
            return;
        }
        // An unknown console: the code to type into the chat.
        try {
            const QString code = GetPairCode(macText);
            room(QStringLiteral("Enter ") + code + QStringLiteral(" into TARN chat"));
            room(QStringLiteral("to pair PS2 with TARN!"));
        } catch (const std::exception& e) {
            if (!caRequest)
                throw;
            ErrorLog().append(QStringLiteral("742 ") + ExceptionClassName(e) + QLatin1Char(' ') +
                              QString::fromLocal8Bit(e.what()));
        }
        return;
    }

    if (length == kS2AnnouncementLength) {
        // A SOCOM II console announces its game: it plays through the SOCOM
        // II relay, and the game's name follows its room.
        if (payload[0] == 0x00 && payload[1] == 0x00 && payload[2] == 0x92 && payload[3] == 0x01) {
            if (const auto table = Consoles())
                table->lookupByAddress(ip.Source).setRelay(ServerAddresses().S2ServerIP,
                                                           kS2GamePort);
        }
        if (GetRoomNumberText(payload[kAnnouncementRoom]) != QLatin1String("00")) {
            GameStats.GameName = GetPacketName(
                payload.subspan(kAnnouncementName, kAnnouncementNameBytes), QString());
            GameNameAge = 0;
        } else {
            GameStats.GameName = QStringLiteral("S2 Main LAN Lobby");
        }
    }
}

// ---- pairing ----------------------------------------------------------------------

QString TDataModule2::GetPairCode(const QString& macText) {
    // The index of the lines, made again whenever the list changed behind it.
    if (pairIndexLines_ != PairCodes.size()) {
        pairIndex_.clear();
        pairCodesUsed_.clear();
        for (qsizetype k = 0; k < PairCodes.size(); ++k) {
            pairIndex_.insert(PairCodeName(PairCodes.at(k)).toUpper(), k);
            pairCodesUsed_.insert(PairCodeValue(PairCodes.at(k)).toInt());
        }
        pairIndexLines_ = PairCodes.size();
    }
    const QString key = macText.toUpper();
    auto found = pairIndex_.constFind(key);
    if (found == pairIndex_.constEnd()) {
        if (PairCodes.size() >= kMaxPairCodes)
            return QStringLiteral("0");
        int code = static_cast<int>(pairRandom_.bounded(kFirstCode, kFirstCode + kCodeCount));
        while (pairCodesUsed_.contains(code) && pairCodesUsed_.size() < kCodeCount)
            code = static_cast<int>(pairRandom_.bounded(kFirstCode, kFirstCode + kCodeCount));
        PairCodes.append(macText + QLatin1Char('=') + QString::number(code));
        pairCodesUsed_.insert(code);
        found = pairIndex_.insert(key, PairCodes.size() - 1);
        pairIndexLines_ = PairCodes.size();
    }
    return PairCodeValue(PairCodes.at(*found));
}

int TDataModule2::GetValueIndex(const QString& code) const {
    for (qsizetype k = 0; k < PairCodes.size(); ++k)
        if (PairCodeValue(PairCodes.at(k)) == code)
            return static_cast<int>(k);
    return -1;
}

bool TDataModule2::PairPS2(const QString& code) {
    const int line = GetValueIndex(code);
    if (line < 0)
        return false;
    const QString mac = PairCodeName(PairCodes.at(line));
    if (!AddPs2Mac(mac))
        return false;
    if (Hooks.AddToMacListBox)
        Hooks.AddToMacListBox(mac);
    return true;
}

void TDataModule2::ShowMacs() {
    QString text;
    for (const QString& line : Ps2MacList)
        text += line + kCrLf;
    ChatLine(text);
    ChatLine(QString());
}

void TDataModule2::StoreWelcomeRooms(const QString& roomName) {
    const S2RoomEntry s2 = s2WelcomeRoom(roomName);
    const CaRoomEntry ca = WelcomeRoom(roomName);
    S2RoomTemplate.assign(s2.begin(), s2.end());
    CaRoomTemplate.assign(ca.begin(), ca.end());
}

} // namespace tarn
