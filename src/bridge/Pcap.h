#pragma once
// The packet-capture library bound at run time, and the small capture
// adapter every capture component works through.
//
// libpcap is loaded with dlopen (libpcap.so.1, else libpcap.so.0.8) the first
// time a real backend is asked for; a library that cannot be loaded, or that
// lacks one of the functions we use, makes PcapBackend() throw
// std::runtime_error, which surfaces as the construction failure of the
// capture components and of the bridge module. <pcap/pcap.h> is included for
// its types only; nothing links -lpcap.
//
// ICaptureSource is one open capture (open, filter, next, send, close, error
// text). ICaptureBackend enumerates devices and opens sources. Tests use a
// fake backend of the test support (frames pushed by the test, sent frames
// recorded) or a .pcap fixture file (OpenPcapFile).

#include <pcap/pcap.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tarn {

// Result of ICaptureSource::next, as pcap_next_ex gives it.
inline constexpr int kCaptureFrame = 1;
inline constexpr int kCaptureTimeout = 0;
inline constexpr int kCaptureError = -1;
inline constexpr int kCaptureEnd = -2; // end of a capture file

struct TCaptureDevice {
    QString Name;
    QString Description;
    bool HasNetmask = false;
    std::uint32_t Netmask = 0xFFFFFFFFu; // as the library reports it (wire order)
};

struct TOpenOptions {
    int SnapLen = 1600;
    bool Promiscuous = true;
    int ReadTimeOut = 100; // milliseconds
    // Hand every frame over at once instead of when a buffer block fills.
    bool Immediate = true;
    int BufferSize = 0;      // bytes; 0 keeps the library's default
    bool InboundOnly = true; // do not see the frames we send ourselves
};

// One open capture. next() is called from one capture thread; send() may be
// called from any thread (the library's send is used without a lock).
class ICaptureSource {
public:
    virtual ~ICaptureSource() = default;
    // Compiles and installs a filter; false with errorText() on failure.
    virtual bool setFilter(const QString& expression, std::uint32_t netmask) = 0;
    // kCaptureFrame with header and data valid until the next call,
    // kCaptureTimeout, kCaptureError or kCaptureEnd.
    virtual int next(const pcap_pkthdr** header, const std::uint8_t** data) = 0;
    // 0 when sent, negative when not.
    virtual int send(std::span<const std::uint8_t> frame) = 0;
    virtual QString errorText() const = 0;
    // Any thread: makes a next() that waits return at once. The stop of a
    // capture thread needs it: libpcap 1.10 on Linux keeps waiting past the
    // read time-out until a frame comes.
    virtual void interrupt() {}
};

// Whether this process may open capture devices.
enum class TCaptureRights {
    Granted, // a device opened
    Denied,  // every device refused for lack of rights (or none to try)
    Unknown  // no device opened, but not for lack of rights
};

class ICaptureBackend {
public:
    virtual ~ICaptureBackend() = default;
    // Tries the devices until one answers: opened, or refused for lack of
    // rights. On Linux capture needs CAP_NET_RAW (or root); without it the
    // devices are still listed but none opens.
    virtual TCaptureRights captureRights() { return TCaptureRights::Unknown; }
    // False with `error` set when the enumeration failed.
    virtual bool devices(std::vector<TCaptureDevice>& out, QString& error) = 0;
    // The opened source, or null with `error` set.
    virtual std::shared_ptr<ICaptureSource> open(const QString& device, const TOpenOptions& options,
                                                 QString& error) = 0;
    virtual QString version() const = 0;
};

// The libpcap backend; throws std::runtime_error when the library cannot be
// loaded. The object lives for the whole process.
ICaptureBackend& PcapBackend();

// A .pcap file opened with pcap_open_offline; null with `error` on failure.
std::shared_ptr<ICaptureSource> OpenPcapFile(const QString& path, QString& error);

} // namespace tarn
