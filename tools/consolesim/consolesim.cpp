// consolesim: a scripted console. Run it on one end of a veth pair (usually
// inside a network namespace); it sends the frames a PlayStation 2 sends on
// the LAN from a raw packet socket and prints every IPv4/UDP or ARP frame
// that comes back, one line each.
//
//   consolesim IFACE MAC COMMAND [ARG...] [--ip A.B.C.D] [--wait MS] [--expect N]
//
// Commands:
//   dhcp-discover, dhcp-request   DHCP from 0.0.0.0:68 to 255.255.255.255:67
//   arp IP                        ARP request for IP
//   s2-lobby, ca-lobby            SOCOM II / Combined Assault LAN lobby request
//                                 (18 bytes, 06 at 2 and 13 at 13 / 160 bytes,
//                                 c3 81 at 0, 24 4e at 12), broadcast to
//                                 10.253.255.255 or --dst-ip
//   s2-announce NAME              SOCOM II game announcement naming NAME (room
//                                 byte 46 = 8; --set 46:00 for the main lobby)
//   game DSTIP HEX                game frame 3658 -> 3658 with payload HEX
//   psp DSTMAC HEX                a PSP ad-hoc frame: raw Ethernet, EtherType
//                                 88c8, from MAC to DSTMAC, payload HEX, padded
//                                 with zero bytes to --frame-size bytes
//   listen                        send nothing
//   echo                          answer every game frame addressed to this
//                                 console's MAC with the same payload sent
//                                 back to its sender
//   ping DSTIP                    --count game frames (--interval MS apart,
//                                 --size payload bytes, at least 16) and the
//                                 round-trip time of each echoed one
//
// --dst-mac A:B:C:D:E:F sets the destination MAC of game and ping frames
// (default broadcast, as the far console's MAC is not known).
// --ip sets the console's own address (default 10.253.X.Y from its MAC),
// --dst-ip the destination of lobby requests and announcements (a console
// with a wrong netmask broadcasts to e.g. 10.253.1.255), --set OFF:HEX
// (repeatable) overwrites payload bytes from offset OFF.
// --all makes every received frame print, whatever its EtherType (PSP
// frames are neither IPv4 nor ARP).
//
// Output of ping: "rtt SEQ MICROSECONDS" per answer, then "ping sent=N
// received=M p50=US p99=US max=US".
//
// Output: "tx HEX" for the frame sent, "ready" once listening, then per
// frame received "rx HEX" followed, for DHCP and ARP replies, by a decoded
// line ("dhcp type=2 yiaddr=10.253.171.52 chaddr=00041F-12AB34",
// "arp op=2 sender=10.253.0.1 at=00041F-040001"). Listening ends after
// --wait milliseconds (default 2000) or after --expect received frames.
// Exit status 0, or 2 on bad arguments, 1 on socket errors.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool ParseMac(const std::string& text, std::uint8_t out[6]) {
    unsigned v[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
        6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (v[i] > 255)
            return false;
        out[i] = static_cast<std::uint8_t>(v[i]);
    }
    return true;
}

bool ParseIp(const std::string& text, std::uint8_t out[4]) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    std::memcpy(out, &a, 4);
    return true;
}

bool ParseHex(const std::string& text, Bytes& out) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != ':')
            t += c;
    if (t.size() % 2)
        return false;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = t.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end)
            return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string MacText(const std::uint8_t* m) {
    char b[16];
    std::snprintf(b, sizeof b, "%02X%02X%02X-%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

std::string IpText(const std::uint8_t* p) {
    char b[20];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
    return b;
}

void Put16(Bytes& f, unsigned v) {
    f.push_back(static_cast<std::uint8_t>(v >> 8));
    f.push_back(static_cast<std::uint8_t>(v));
}

std::uint16_t Checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += (p[i] << 8) | p[i + 1];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

Bytes UdpFrame(const std::uint8_t dstMac[6], const std::uint8_t srcMac[6],
               const std::uint8_t srcIp[4], const std::uint8_t dstIp[4], unsigned sport,
               unsigned dport, const Bytes& payload) {
    Bytes f(dstMac, dstMac + 6);
    f.insert(f.end(), srcMac, srcMac + 6);
    Put16(f, 0x0800);
    const std::size_t ip = f.size();
    f.push_back(0x45), f.push_back(0);
    Put16(f, static_cast<unsigned>(28 + payload.size()));
    Put16(f, 0x1c46), Put16(f, 0);
    f.push_back(64), f.push_back(17);
    Put16(f, 0);
    f.insert(f.end(), srcIp, srcIp + 4);
    f.insert(f.end(), dstIp, dstIp + 4);
    const std::uint16_t sum = Checksum(f.data() + ip, 20);
    f[ip + 10] = static_cast<std::uint8_t>(sum >> 8);
    f[ip + 11] = static_cast<std::uint8_t>(sum);
    Put16(f, sport), Put16(f, dport);
    Put16(f, static_cast<unsigned>(8 + payload.size()));
    Put16(f, 0);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes DhcpPayload(const std::uint8_t mac[6], std::uint8_t type) {
    Bytes p(240, 0);
    p[0] = 1, p[1] = 1, p[2] = 6;
    p[4] = 0x3a, p[5] = 0x7c, p[6] = mac[4], p[7] = mac[5]; // transaction id
    std::memcpy(p.data() + 28, mac, 6);
    p[236] = 0x63, p[237] = 0x82, p[238] = 0x53, p[239] = 0x63;
    const std::uint8_t options[] = {53, 1, type, 55, 3, 1, 3, 6, 255};
    p.insert(p.end(), options, options + sizeof options);
    p.resize(300, 0);
    return p;
}

bool IsGameFrameFor(const std::uint8_t* f, std::size_t n, const std::uint8_t mac[6]) {
    if (n < 42 || f[12] != 0x08 || f[13] != 0x00 || f[23] != 17)
        return false;
    if (((f[36] << 8) | f[37]) != 3658)
        return false;
    // Only frames addressed to this console: broadcasts (the bridge's LAN
    // lobby queries among them) are not answered.
    return std::memcmp(f, mac, 6) == 0 && std::memcmp(f + 6, mac, 6) != 0;
}

std::int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::uint8_t kPingMagic[4] = {'T', 'P', 'N', 'G'};

// ping: --count frames --interval ms apart; payload: magic, sequence (4),
// send time (8), padding to --size. Echoed frames carry the same payload.
int Ping(int fd, const std::uint8_t mac[6], const std::uint8_t dstMac[6],
         const std::uint8_t myIp[4], const std::uint8_t dstIp[4], int count, int intervalMs,
         int size, int waitMs) {
    std::vector<std::int64_t> rtts;
    std::vector<bool> seen(static_cast<std::size_t>(count), false);
    std::uint8_t buf[2048];
    auto drain = [&](int timeoutMs) {
        const std::int64_t end = NowMicros() + std::int64_t{timeoutMs} * 1000;
        for (;;) {
            const std::int64_t left = (end - NowMicros()) / 1000;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left, 0))) <= 0)
                return;
            sockaddr_ll from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n =
                recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 42 + 16 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            if (!IsGameFrameFor(buf, static_cast<std::size_t>(n), mac) ||
                std::memcmp(buf + 42, kPingMagic, 4) != 0)
                continue;
            std::uint32_t seq;
            std::int64_t sent;
            std::memcpy(&seq, buf + 46, 4);
            std::memcpy(&sent, buf + 50, 8);
            if (seq >= static_cast<std::uint32_t>(count) || seen[seq])
                continue;
            seen[seq] = true;
            const std::int64_t rtt = NowMicros() - sent;
            rtts.push_back(rtt);
            std::printf("rtt %u %lld\n", seq, static_cast<long long>(rtt));
            std::fflush(stdout);
        }
    };
    for (int i = 0; i < count; ++i) {
        Bytes payload(static_cast<std::size_t>(std::max(size, 16)), 0);
        std::memcpy(payload.data(), kPingMagic, 4);
        const auto seq = static_cast<std::uint32_t>(i);
        std::memcpy(payload.data() + 4, &seq, 4);
        const std::int64_t now = NowMicros();
        std::memcpy(payload.data() + 8, &now, 8);
        const Bytes frame = UdpFrame(dstMac, mac, myIp, dstIp, 3658, 3658, payload);
        if (send(fd, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) {
            std::perror("send");
            return 1;
        }
        drain(intervalMs);
    }
    drain(waitMs);
    std::vector<std::int64_t> sorted = rtts;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double q) -> long long {
        if (sorted.empty())
            return -1;
        const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
        return static_cast<long long>(sorted[at]);
    };
    std::printf("ping sent=%d received=%zu p50=%lld p99=%lld max=%lld\n", count, rtts.size(),
                pct(0.5), pct(0.99), pct(1.0));
    std::fflush(stdout);
    return 0;
}

void Usage() {
    std::fprintf(stderr, "usage: consolesim IFACE MAC COMMAND [ARG...] [--ip A.B.C.D] "
                         "[--wait MS] [--expect N]\n");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string ipText;
    std::string dstIpText;
    std::string dstMacText;
    std::vector<std::string> patches;
    bool printAll = false;
    int frameSize = 0;
    int waitMs = 2000;
    int expect = -1;
    int count = 10;
    int intervalMs = 10;
    int size = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--all") {
            printAll = true;
        } else if ((a == "--ip" || a == "--wait" || a == "--expect" || a == "--dst-mac" ||
                    a == "--count" || a == "--interval" || a == "--size" || a == "--dst-ip" ||
                    a == "--set" || a == "--frame-size") &&
                   i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--ip")
                ipText = v;
            else if (a == "--dst-ip")
                dstIpText = v;
            else if (a == "--set")
                patches.push_back(v);
            else if (a == "--frame-size")
                frameSize = std::min(std::atoi(v.c_str()), 1514);
            else if (a == "--dst-mac")
                dstMacText = v;
            else if (a == "--wait")
                waitMs = std::atoi(v.c_str());
            else if (a == "--count")
                count = std::atoi(v.c_str());
            else if (a == "--interval")
                intervalMs = std::atoi(v.c_str());
            else if (a == "--size")
                size = std::min(std::atoi(v.c_str()), 1472);
            else
                expect = std::atoi(v.c_str());
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 3) {
        Usage();
        return 2;
    }
    const std::string iface = args[0];
    const std::string command = args[2];
    std::uint8_t mac[6];
    if (!ParseMac(args[1], mac)) {
        Usage();
        return 2;
    }
    std::uint8_t myIp[4] = {10, 253, mac[4], mac[5]};
    if (!ipText.empty() && !ParseIp(ipText, myIp)) {
        Usage();
        return 2;
    }
    const std::uint8_t broadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::uint8_t dstMac[6];
    std::memcpy(dstMac, broadcastMac, 6);
    if (!dstMacText.empty() && !ParseMac(dstMacText, dstMac)) {
        Usage();
        return 2;
    }
    std::uint8_t pingIp[4] = {0, 0, 0, 0};
    const std::uint8_t zeroIp[4] = {0, 0, 0, 0};
    const std::uint8_t allOnes[4] = {255, 255, 255, 255};
    std::uint8_t lanBroadcast[4] = {10, 253, 255, 255};
    if (!dstIpText.empty() && !ParseIp(dstIpText, lanBroadcast)) {
        Usage();
        return 2;
    }
    // --set OFF:HEX on a payload; false when it does not fit or parse.
    auto patch = [&](Bytes& payload) {
        for (const std::string& p : patches) {
            const auto colon = p.find(':');
            Bytes bytes;
            if (colon == std::string::npos || !ParseHex(p.substr(colon + 1), bytes))
                return false;
            const long offset = std::strtol(p.substr(0, colon).c_str(), nullptr, 10);
            if (offset < 0 || static_cast<std::size_t>(offset) + bytes.size() > payload.size())
                return false;
            std::copy(bytes.begin(), bytes.end(), payload.begin() + offset);
        }
        return true;
    };
    Bytes frame;
    if (command == "dhcp-discover" || command == "dhcp-request") {
        frame = UdpFrame(broadcastMac, mac, zeroIp, allOnes, 68, 67,
                         DhcpPayload(mac, command == "dhcp-discover" ? 1 : 3));
    } else if (command == "arp" && args.size() >= 4) {
        std::uint8_t target[4];
        if (!ParseIp(args[3], target)) {
            Usage();
            return 2;
        }
        frame.assign(broadcastMac, broadcastMac + 6);
        frame.insert(frame.end(), mac, mac + 6);
        Put16(frame, 0x0806);
        Put16(frame, 1), Put16(frame, 0x0800);
        frame.push_back(6), frame.push_back(4);
        Put16(frame, 1);
        frame.insert(frame.end(), mac, mac + 6);
        frame.insert(frame.end(), myIp, myIp + 4);
        frame.insert(frame.end(), 6, 0);
        frame.insert(frame.end(), target, target + 4);
    } else if (command == "s2-lobby" || command == "ca-lobby" ||
               (command == "s2-announce" && args.size() >= 4)) {
        Bytes p;
        if (command == "s2-lobby") {
            p.assign(18, 0);
            p[2] = 0x06, p[13] = 0x13;
        } else if (command == "ca-lobby") {
            p.assign(160, 0);
            p[0] = 0xc3, p[1] = 0x81, p[12] = 0x24, p[13] = 0x4e;
        } else {
            p.assign(414, 0);
            p[2] = 0x92, p[3] = 0x01, p[46] = 8;
            const std::string& name = args[3];
            std::memcpy(p.data() + 90, name.data(), std::min<std::size_t>(name.size(), 32));
        }
        if (!patch(p)) {
            Usage();
            return 2;
        }
        frame = UdpFrame(broadcastMac, mac, myIp, lanBroadcast, 3658, 3658, p);
    } else if (command == "psp" && args.size() >= 5) {
        std::uint8_t to[6];
        Bytes payload;
        if (!ParseMac(args[3], to) || !ParseHex(args[4], payload)) {
            Usage();
            return 2;
        }
        frame.assign(to, to + 6);
        frame.insert(frame.end(), mac, mac + 6);
        Put16(frame, 0x88c8);
        frame.insert(frame.end(), payload.begin(), payload.end());
        if (frame.size() < static_cast<std::size_t>(frameSize))
            frame.resize(static_cast<std::size_t>(frameSize), 0);
    } else if (command == "game" && args.size() >= 5) {
        std::uint8_t dst[4];
        Bytes payload;
        if (!ParseIp(args[3], dst) || !ParseHex(args[4], payload)) {
            Usage();
            return 2;
        }
        if (!patch(payload)) {
            Usage();
            return 2;
        }
        // Unless --dst-mac names the far console, the frame goes to
        // broadcast, as its MAC is not known here.
        frame = UdpFrame(dstMac, mac, myIp, dst, 3658, 3658, payload);
    } else if (command == "ping" && args.size() >= 4) {
        if (!ParseIp(args[3], pingIp) || count < 1) {
            Usage();
            return 2;
        }
    } else if (command != "listen" && command != "echo") {
        Usage();
        return 2;
    }

    const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (fd < 0) {
        std::perror("socket");
        return 1;
    }
    const unsigned index = if_nametoindex(iface.c_str());
    if (index == 0) {
        std::perror(iface.c_str());
        return 1;
    }
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
        std::perror("bind");
        return 1;
    }
    packet_mreq mr{};
    mr.mr_ifindex = static_cast<int>(index);
    mr.mr_type = PACKET_MR_PROMISC;
    setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
    std::printf("ready\n");
    std::fflush(stdout);

    if (command == "ping") {
        const int rc = Ping(fd, mac, dstMac, myIp, pingIp, count, intervalMs, size, waitMs);
        close(fd);
        return rc;
    }

    if (!frame.empty()) {
        if (send(fd, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) {
            std::perror("send");
            return 1;
        }
        std::printf("tx %s\n", Hex(frame.data(), frame.size()).c_str());
        std::fflush(stdout);
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int received = 0;
    std::uint8_t buf[2048];
    while (expect < 0 || received < expect) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 14 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const unsigned type = (buf[12] << 8) | buf[13];
        if (type != 0x0800 && type != 0x0806 && !printAll)
            continue;
        if (command == "echo") {
            if (!IsGameFrameFor(buf, static_cast<std::size_t>(n), mac))
                continue;
            // Back to the sender, from this console, with the same payload.
            const std::size_t length = std::min<std::size_t>(
                static_cast<std::size_t>(n), 34 + ((buf[38] << 8) | buf[39]));
            if (length < 42)
                continue;
            const Bytes payload(buf + 42, buf + length);
            const Bytes answer = UdpFrame(buf + 6, mac, myIp, buf + 26, 3658, 3658, payload);
            if (send(fd, answer.data(), answer.size(), 0) != static_cast<ssize_t>(answer.size()))
                std::perror("send");
        }
        ++received;
        std::printf("rx %s\n", Hex(buf, static_cast<std::size_t>(n)).c_str());
        if (type == 0x0806 && n >= 42) {
            std::printf("arp op=%u sender=%s at=%s\n", (buf[20] << 8) | buf[21],
                        IpText(buf + 28).c_str(), MacText(buf + 22).c_str());
        } else if (type == 0x0800 && n >= 42 + 243 && buf[23] == 17 && buf[34] == 0 &&
                   buf[35] == 67) {
            std::printf("dhcp type=%u yiaddr=%s chaddr=%s\n", buf[42 + 242],
                        IpText(buf + 42 + 16).c_str(), MacText(buf + 42 + 28).c_str());
        }
        std::fflush(stdout);
    }
    close(fd);
    return 0;
}
