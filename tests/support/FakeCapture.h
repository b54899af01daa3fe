#pragma once
// The capture backend of the tests: a fixed device list, and sources whose
// frames the test pushes and whose sent frames it reads back. next() runs on
// the capture thread of the component under test; push() and the readers
// may be called from the test's thread.

#include "bridge/Pcap.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tarn {

class FakeCaptureSource : public ICaptureSource {
public:
    explicit FakeCaptureSource(int readTimeOutMs) : timeout_(readTimeOutMs) {}
    bool setFilter(const QString& expression, std::uint32_t netmask) override;
    int next(const pcap_pkthdr** header, const std::uint8_t** data) override;
    int send(std::span<const std::uint8_t> frame) override;
    QString errorText() const override;
    void interrupt() override;

    // Queues a frame; `wireLength` 0 means the frame's own size.
    void push(std::vector<std::uint8_t> frame, std::uint32_t wireLength = 0);
    // Makes the next read return kCaptureError.
    void failNextRead();
    std::vector<std::vector<std::uint8_t>> sent() const;
    QString filter() const;
    // Frames queued but not yet read.
    std::size_t pending() const;
    void setFilterFails(bool fails) { filterFails_ = fails; }
    void setSendFails(bool fails) { sendFails_ = fails; }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::pair<std::vector<std::uint8_t>, std::uint32_t>> queue_;
    std::vector<std::uint8_t> current_;
    pcap_pkthdr header_{};
    std::vector<std::vector<std::uint8_t>> sent_;
    QString filter_;
    int timeout_;
    bool failRead_ = false;
    bool interrupted_ = false;
    bool filterFails_ = false;
    bool sendFails_ = false;
};

class FakeCaptureBackend : public ICaptureBackend {
public:
    std::vector<TCaptureDevice> Devices;
    bool EnumerationFails = false;
    bool OpenFails = false;
    // Every open is refused as it is without capture rights.
    bool RightsDenied = false;
    bool FilterFails = false;

    bool devices(std::vector<TCaptureDevice>& out, QString& error) override;
    std::shared_ptr<ICaptureSource> open(const QString& device, const TOpenOptions& options,
                                         QString& error) override;
    QString version() const override { return QStringLiteral("fake capture 1.0"); }
    TCaptureRights captureRights() override {
        return RightsDenied ? TCaptureRights::Denied : TCaptureRights::Granted;
    }

    // The sources opened so far, newest last, with the device and options used.
    struct Opened {
        QString Device;
        TOpenOptions Options;
        std::shared_ptr<FakeCaptureSource> Source;
    };
    std::vector<Opened> opened() const;
    // The newest source opened on `device`, or null.
    std::shared_ptr<FakeCaptureSource> last(const QString& device) const;

private:
    mutable std::mutex m_;
    std::vector<Opened> opened_;
};

} // namespace tarn
