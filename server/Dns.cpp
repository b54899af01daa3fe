/*
 * Builds the reply to one DNS query datagram for a single host name. It parses the header and the
 * one question, then writes a response that echoes the question. For an A or ANY query in class IN
 * or ANY for that name, the response also carries one A record with the given IPv4 address. A
 * datagram that cannot be parsed, holds more than one question, or is itself a response gets no
 * reply (nullopt).
 */
#include "Dns.h"

#include "common/ByteReader.h"
#include "common/ByteWriter.h"

#include <cctype>

namespace tarn::server {

std::optional<std::string> DnsAnswer(std::string_view q, const std::string& hostName,
                                     std::uint32_t address) {
    // 12 bytes is the fixed header, and 512 is the classic DNS limit for a UDP message.
    if (q.size() < 12 || q.size() > 512)
        return std::nullopt;
    ByteReader r(q.data(), q.size());
    const std::uint16_t id = r.u16be();
    const std::uint8_t flags = r.u8();
    r.u8();
    const std::uint16_t qdcount = r.u16be();
    r.skip(6); // answer, authority and additional counts
    const bool isResponse = flags & 0x80;
    const int opcode = (flags >> 3) & 0x0F;
    if (isResponse || qdcount != 1)
        return std::nullopt;
    // Question name: plain labels only (no compression in a query).
    std::string name;
    for (;;) {
        const std::uint8_t len = r.u8();
        if (!r.ok())
            return std::nullopt;
        if (len == 0)
            break;
        if (len > 63 || name.size() + len + 1 > 255)
            return std::nullopt;
        const std::span<const std::uint8_t> label = r.view(len);
        if (!r.ok())
            return std::nullopt;
        if (!name.empty())
            name.push_back('.');
        name.append(reinterpret_cast<const char*>(label.data()), label.size());
    }
    const int qtype = r.u16be();
    const int qclass = r.u16be();
    if (!r.ok())
        return std::nullopt;
    // The question as received (name, type and class) is copied into the reply verbatim;
    // position() is just past QCLASS.
    const std::string_view question = q.substr(12, r.position() - 12);

    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    int rcode = 0;
    bool answer = false;
    // Rcode 4 (not implemented) answers any opcode but a standard query, and 3 (no such name)
    // answers another name. The right name with another type or class gets rcode 0 and an empty
    // answer section.
    if (opcode != 0) {
        rcode = 4;
    } else if (lower(name) != lower(hostName)) {
        rcode = 3;
    } else if ((qtype == 1 || qtype == 255) && (qclass == 1 || qclass == 255)) {
        answer = true;
    }
    // The answer is 16 bytes: name 2 (pointer 0xC00C to offset 12, where the copied question name
    // starts), type 2, class 2, TTL 4, length 2 and address 4.
    std::string out(12 + question.size() + (answer ? 16 : 0), '\0');
    ByteWriter w(out.data(), out.size());
    w.u16be(id);
    // QR, the opcode, AA, RD copied; RA clear; no authority/additional.
    w.u8(static_cast<std::uint8_t>(0x80 | (opcode << 3) | 0x04 | (flags & 0x01)));
    w.u8(static_cast<std::uint8_t>(rcode));
    w.u16be(1);      // QDCOUNT
    w.u16be(answer); // ANCOUNT
    w.fill(4, 0);    // NSCOUNT, ARCOUNT
    w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(question.data()), question.size()));
    if (answer) {
        w.u16be(0xC00C); // the name of the question
        w.u16be(1);      // A
        w.u16be(1);      // IN
        w.u32be(60);     // TTL
        w.u16be(4);
        w.u32be(address);
    }
    if (!w.ok())
        return std::nullopt;
    return out;
}

} // namespace tarn::server
