/*
 * Loads libpcap at run time and wraps it behind the capture interfaces. On first use, Api()
 * resolves every needed function once into PcapApi and throws if the library or any function is
 * missing. RealBackend lists devices, opens live handles and probes capture rights. PcapSource
 * owns one pcap handle and closes it when the last shared owner lets go. PcapBackend and
 * OpenPcapFile are the entry points; both go through Api() before touching a handle.
 */
#include "bridge/Pcap.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tarn {

namespace {

// The library's functions we use, resolved once.
struct PcapApi {
    int (*findalldevs)(pcap_if_t**, char*) = nullptr;
    void (*freealldevs)(pcap_if_t*) = nullptr;
    pcap_t* (*open_live)(const char*, int, int, int, char*) = nullptr;
    pcap_t* (*open_offline)(const char*, char*) = nullptr;
    pcap_t* (*create)(const char*, char*) = nullptr;
    int (*set_snaplen)(pcap_t*, int) = nullptr;
    int (*set_promisc)(pcap_t*, int) = nullptr;
    int (*set_timeout)(pcap_t*, int) = nullptr;
    int (*set_immediate_mode)(pcap_t*, int) = nullptr;
    int (*set_buffer_size)(pcap_t*, int) = nullptr;
    int (*activate)(pcap_t*) = nullptr;
    int (*setdirection)(pcap_t*, pcap_direction_t) = nullptr;
    int (*compile)(pcap_t*, bpf_program*, const char*, int, bpf_u_int32) = nullptr;
    void (*freecode)(bpf_program*) = nullptr;
    int (*setfilter)(pcap_t*, bpf_program*) = nullptr;
    char* (*geterr)(pcap_t*) = nullptr;
    int (*next_ex)(pcap_t*, pcap_pkthdr**, const u_char**) = nullptr;
    int (*sendpacket)(pcap_t*, const u_char*, int) = nullptr;
    void (*close)(pcap_t*) = nullptr;
    const char* (*lib_version)() = nullptr;
    int (*stats)(pcap_t*, pcap_stat*) = nullptr;
    void (*breakloop)(pcap_t*) = nullptr;
};

// Casts the dlsym result to the field's pointer type and reports whether the symbol was found.
template <class F> bool Bind(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

const PcapApi& Api() {
    // If this initializer throws, the static is left uninitialized, so the next call to Api()
    // tries to load the library again.
    static const PcapApi api = [] {
        // The library is tried under its current soname first and then under the older one.
        void* lib = dlopen("libpcap.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            lib = dlopen("libpcap.so.0.8", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            throw std::runtime_error("The capture library libpcap could not be loaded");
        PcapApi a;
        // The && chain stops at the first symbol that is not found, and any miss throws below.
        const bool ok =
            Bind(lib, "pcap_findalldevs", a.findalldevs) &&
            Bind(lib, "pcap_freealldevs", a.freealldevs) &&
            Bind(lib, "pcap_open_live", a.open_live) &&
            Bind(lib, "pcap_open_offline", a.open_offline) && Bind(lib, "pcap_create", a.create) &&
            Bind(lib, "pcap_set_snaplen", a.set_snaplen) &&
            Bind(lib, "pcap_set_promisc", a.set_promisc) &&
            Bind(lib, "pcap_set_timeout", a.set_timeout) &&
            Bind(lib, "pcap_set_immediate_mode", a.set_immediate_mode) &&
            Bind(lib, "pcap_set_buffer_size", a.set_buffer_size) &&
            Bind(lib, "pcap_activate", a.activate) &&
            Bind(lib, "pcap_setdirection", a.setdirection) &&
            Bind(lib, "pcap_compile", a.compile) && Bind(lib, "pcap_freecode", a.freecode) &&
            Bind(lib, "pcap_setfilter", a.setfilter) && Bind(lib, "pcap_geterr", a.geterr) &&
            Bind(lib, "pcap_next_ex", a.next_ex) && Bind(lib, "pcap_sendpacket", a.sendpacket) &&
            Bind(lib, "pcap_close", a.close) && Bind(lib, "pcap_lib_version", a.lib_version) &&
            Bind(lib, "pcap_stats", a.stats) && Bind(lib, "pcap_breakloop", a.breakloop);
        if (!ok)
            throw std::runtime_error("The capture library libpcap lacks a needed function");
        // The library stays loaded for the rest of the process.
        return a;
    }();
    return api;
}

QString ErrBuf(const char* buf) {
    // The error buffer might lack a terminator, so strnlen keeps the read inside PCAP_ERRBUF_SIZE;
    // the text is then cut to 256 characters.
    return QString::fromLocal8Bit(buf, static_cast<qsizetype>(strnlen(buf, PCAP_ERRBUF_SIZE)))
        .left(256);
}

class PcapSource : public ICaptureSource {
public:
    explicit PcapSource(pcap_t* p) : p_(p) {}
    ~PcapSource() override { Api().close(p_); }

    bool setFilter(const QString& expression, std::uint32_t netmask) override {
        bpf_program prog{};
        const QByteArray text = expression.toLocal8Bit();
        // The expression is compiled with optimization on, and the netmask is used by broadcast
        // tests in the filter. A failure message is kept in error_ for errorText().
        if (Api().compile(p_, &prog, text.constData(), 1, netmask) != 0) {
            error_ = QString::fromLocal8Bit(Api().geterr(p_));
            return false;
        }
        const int rc = Api().setfilter(p_, &prog);
        // The compiled program is freed whether or not setfilter succeeded.
        Api().freecode(&prog);
        if (rc != 0) {
            error_ = QString::fromLocal8Bit(Api().geterr(p_));
            return false;
        }
        return true;
    }
    int next(const pcap_pkthdr** header, const std::uint8_t** data) override {
        pcap_pkthdr* h = nullptr;
        const u_char* d = nullptr;
        const int rc = Api().next_ex(p_, &h, &d);
        // The out parameters are written only when a frame was read (1). Otherwise the libpcap
        // code is passed on unchanged: 0 for a timeout, -1 for an error, -2 after breakloop or at
        // the end of a file.
        if (rc == 1) {
            *header = h;
            *data = d;
        }
        return rc;
    }
    int send(std::span<const std::uint8_t> frame) override {
        return Api().sendpacket(p_, frame.data(), static_cast<int>(frame.size()));
    }
    void interrupt() override { Api().breakloop(p_); }
    QString errorText() const override {
        // A filter error, once recorded, stays the answer from then on, because error_ is never
        // cleared; otherwise the handle's current error is returned.
        return error_.isEmpty() ? QString::fromLocal8Bit(Api().geterr(p_)) : error_;
    }

private:
    pcap_t* p_;
    QString error_;
};

class RealBackend : public ICaptureBackend {
public:
    bool devices(std::vector<TCaptureDevice>& out, QString& error) override {
        out.clear();
        out.reserve(10);
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        pcap_if_t* list = nullptr;
        if (Api().findalldevs(&list, errbuf) != 0) {
            error = ErrBuf(errbuf);
            return false;
        }
        for (pcap_if_t* d = list; d; d = d->next) {
            TCaptureDevice dev;
            dev.Name = QString::fromLocal8Bit(d->name);
            dev.Description = d->description ? QString::fromLocal8Bit(d->description) : QString();
            // Only the device's first address is looked at, and a netmask is taken only when it is
            // IPv4.
            if (d->addresses && d->addresses->netmask &&
                d->addresses->netmask->sa_family == AF_INET) {
                std::uint32_t mask = 0;
                // Skipping two bytes of sa_data passes over the port field of sockaddr_in, so the
                // four bytes copied are the mask in network byte order.
                std::memcpy(&mask, d->addresses->netmask->sa_data + 2, 4);
                dev.HasNetmask = true;
                dev.Netmask = mask;
            }
            out.push_back(std::move(dev));
        }
        Api().freealldevs(list);
        error.clear();
        return true;
    }

    std::shared_ptr<ICaptureSource> open(const QString& device, const TOpenOptions& o,
                                         QString& error) override {
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        const QByteArray name = device.toLocal8Bit();
        // The handle is created inactive, because the pcap_set_* options below only take effect
        // before pcap_activate. Their return values are not checked.
        pcap_t* p = Api().create(name.constData(), errbuf);
        if (!p) {
            error = ErrBuf(errbuf);
            return nullptr;
        }
        Api().set_snaplen(p, o.SnapLen);
        Api().set_promisc(p, o.Promiscuous ? 1 : 0);
        Api().set_timeout(p, o.ReadTimeOut);
        if (o.Immediate)
            Api().set_immediate_mode(p, 1);
        if (o.BufferSize > 0)
            Api().set_buffer_size(p, o.BufferSize);
        const int rc = Api().activate(p);
        // A positive result from activate is a warning and the handle is kept; a negative result
        // closes the handle and reports an error.
        if (rc < 0) {
            error = QString::fromLocal8Bit(Api().geterr(p));
            if (error.isEmpty())
                error = QStringLiteral("%1: activation failed (%2)").arg(device).arg(rc);
            Api().close(p);
            return nullptr;
        }
        // Not every device supports a direction; frames we inject are then
        // kept away by the filters instead.
        if (o.InboundOnly)
            Api().setdirection(p, PCAP_D_IN);
        return std::make_shared<PcapSource>(p);
    }

    QString version() const override { return QString::fromLocal8Bit(Api().lib_version()); }

    // The first device that activates gives Granted, and a permission error gives Denied. Other
    // failures move on to the next device; Unknown means none of these settled it. An empty or
    // unreadable device list counts as Denied.
    TCaptureRights captureRights() override {
        std::vector<TCaptureDevice> list;
        QString error;
        if (!devices(list, error) || list.empty())
            return TCaptureRights::Denied;
        for (const TCaptureDevice& d : list) {
            char errbuf[PCAP_ERRBUF_SIZE] = {};
            pcap_t* p = Api().create(d.Name.toLocal8Bit().constData(), errbuf);
            if (!p)
                continue;
            // A small ring: the probe is closed at once.
            Api().set_snaplen(p, 64);
            Api().set_buffer_size(p, 64 * 1024);
            const int rc = Api().activate(p);
            Api().close(p);
            if (rc >= 0)
                return TCaptureRights::Granted;
            if (rc == PCAP_ERROR_PERM_DENIED)
                return TCaptureRights::Denied;
        }
        return TCaptureRights::Unknown;
    }
};

} // namespace

ICaptureBackend& PcapBackend() {
    // Api() is called first so that a missing library throws before the backend object exists.
    Api(); // throws when the library is missing
    static RealBackend backend;
    return backend;
}

std::shared_ptr<ICaptureSource> OpenPcapFile(const QString& path, QString& error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    // The saved capture file is served through the same PcapSource as a live device.
    pcap_t* p = Api().open_offline(path.toLocal8Bit().constData(), errbuf);
    if (!p) {
        error = ErrBuf(errbuf);
        return nullptr;
    }
    return std::make_shared<PcapSource>(p);
}

} // namespace tarn
