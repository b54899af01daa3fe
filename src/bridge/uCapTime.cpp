/*
 * Opens a capture device through a capture backend and hands its packets to a reader that runner_
 * runs. Every packet goes through DeliverPacket, and TCapTime forwards it to OnCaptureData.
 * OpenAdapter sets Factive, FOpen and FOpenedDevice on success. WorkerDone clears them when the
 * reader ends, and setActive(false) clears them when runner_ stops it. Snapshot length,
 * promiscuity, timeout, buffer size and filter are read only at open, so they must be set before
 * it.
 */
#include "bridge/uCapTime.h"

#include "bridge/Snoop.h"

#include <exception>

namespace tarn {

bool PromiscuousMode = false;

TCapBase::TCapBase(QObject* owner, ICaptureBackend* backend) : QObject(owner), backend_(backend) {}

TCapBase::~TCapBase() {
    runner_.stop();
}

void TCapBase::setCapLen(quint16 v) {
    // The message is advice only: the value is stored either way and becomes the snapshot length
    // at the next open.
    if (v > 1514)
        ShowCaptureMessage(QStringLiteral("Value needs be between 0 and 1514"));
    FCapLen = v;
}

void TCapBase::setPromoucous(bool v) {
    Fpromoucous = v;
    // The global is shared by every instance, and OpenAdapter reads it rather than Fpromoucous, so
    // the last setter wins for all.
    PromiscuousMode = v;
}

void TCapBase::setActive(bool v) {
    if (v) {
        OpenAdapter();
        return;
    }
    // The open-state fields are cleared only when stop() reports true; Factive becomes false in
    // every case.
    if (runner_.stop()) {
        Factive = false;
        FOpen = false;
        FOpenedDevice.clear();
    }
    Factive = false;
}

void TCapBase::OpenAdapter() {
    if (FOpen) {
        FError = QStringLiteral("Error: Already open");
        return;
    }
    if (!backend_) {
        // The backend is resolved once, at the first open. If the library cannot load, its message
        // goes to FError, the adapter stays closed and a later open tries again.
        try {
            backend_ = &PcapBackend();
        } catch (const std::exception& e) {
            FError = QString::fromLocal8Bit(e.what());
            return;
        }
    }
    std::vector<TCaptureDevice> devices;
    QString error;
    if (!backend_->devices(devices, error))
        return;
    int index = FAdapterIndex;
    // A set adapter name takes precedence over the index; an unknown name gives -1 and so "Invalid
    // Adapter Index".
    if (!FAdapterName.isEmpty()) {
        index = -1;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].Name == FAdapterName) {
                index = static_cast<int>(i);
                break;
            }
    }
    if (index < 0 || index >= static_cast<int>(devices.size())) {
        FError = QStringLiteral("Invalid Adapter Index");
        return;
    }
    TOpenOptions options;
    // A snapshot length of 0 means "whole frames" to the library.
    options.SnapLen = FCapLen;
    options.Promiscuous = PromiscuousMode;
    options.ReadTimeOut = Ftimeout;
    options.Immediate = true;
    options.BufferSize = FBufferSize;
    options.InboundOnly = true;
    const QString device = devices[static_cast<std::size_t>(index)].Name;
    auto source = backend_->open(device, options, error);
    if (!source) {
        FError = error.left(256);
        return;
    }
    // The filter is set before the reader starts, so the handler never receives frames that the
    // filter would drop.
    if (!source->setFilter(Ffilter, 0)) {
        FError = source->errorText();
        return;
    }
    Factive = true;
    FOpen = true;
    FOpenedDevice = device;
    runner_.start(
        this, std::move(source), FThreadSafe,
        [this](const pcap_pkthdr* h, const std::uint8_t* d) {
            DeliverPacket(h, d, static_cast<int>(h->len));
        },
        QStringLiteral("CapTime Error: pcap_next_ex return -1"),
        [this](const QString& e) { WorkerDone(e); });
}

void TCapBase::WorkerDone(const QString& error) {
    if (!error.isEmpty())
        FError = error;
    Factive = false;
    FOpen = false;
    FOpenedDevice.clear();
}

// For example, a 1514-byte frame captured to 96 bytes is handed on with size 96.
void TCapTime::DeliverPacket(const pcap_pkthdr* header, const std::uint8_t* data, int size) {
    // The size handed on is the wire length; it never exceeds what was
    // captured, so a handler reading `size` bytes stays inside the buffer.
    if (OnCaptureData)
        OnCaptureData(this, header, data, std::min<int>(size, static_cast<int>(header->caplen)));
}

} // namespace tarn
