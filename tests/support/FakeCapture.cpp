/*
 * Gives tests a capture source and backend they control. The test thread feeds a source with push,
 * failNextRead and interrupt, each setting state under m_ and waking cv_. next runs on the capture
 * thread and waits up to the read timeout. It then reports an interrupt, a failed read or a queued
 * frame, in that order of priority, and otherwise a timeout. The backend records each open and
 * hands out sources built from its failure flags.
 */
#include "FakeCapture.h"

#include <chrono>

namespace tarn {

bool FakeCaptureSource::setFilter(const QString& expression, std::uint32_t) {
    std::lock_guard lock(m_);
    if (filterFails_)
        return false;
    filter_ = expression;
    return true;
}

int FakeCaptureSource::next(const pcap_pkthdr** header, const std::uint8_t** data) {
    std::unique_lock lock(m_);
    // A timeout of 0 or less still waits 1 ms.
    if (queue_.empty() && !failRead_ && !interrupted_)
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ > 0 ? timeout_ : 1),
                     [this] { return !queue_.empty() || failRead_ || interrupted_; });
    // The interrupt and read-failure flags are one-shot: each is cleared as it is reported.
    if (interrupted_) {
        interrupted_ = false;
        return kCaptureEnd;
    }
    if (failRead_) {
        failRead_ = false;
        return kCaptureError;
    }
    if (queue_.empty())
        return kCaptureTimeout;
    // The frame moves into current_ and header_, so the pointers handed out stay valid only until
    // the next call to next.
    current_ = std::move(queue_.front().first);
    header_ = pcap_pkthdr{};
    header_.caplen = static_cast<bpf_u_int32>(current_.size());
    // e.g. a 60-byte frame pushed with wireLength 1514 gives caplen 60 and len 1514; with
    // wireLength 0 both are 60.
    header_.len = queue_.front().second ? queue_.front().second : header_.caplen;
    queue_.pop_front();
    *header = &header_;
    *data = current_.data();
    return kCaptureFrame;
}

int FakeCaptureSource::send(std::span<const std::uint8_t> frame) {
    std::lock_guard lock(m_);
    if (sendFails_)
        return -1;
    sent_.emplace_back(frame.begin(), frame.end());
    return 0;
}

QString FakeCaptureSource::errorText() const {
    return QStringLiteral("fake: syntax error in filter expression");
}

void FakeCaptureSource::interrupt() {
    {
        std::lock_guard lock(m_);
        interrupted_ = true;
    }
    cv_.notify_one();
}

void FakeCaptureSource::push(std::vector<std::uint8_t> frame, std::uint32_t wireLength) {
    {
        std::lock_guard lock(m_);
        queue_.emplace_back(std::move(frame), wireLength);
    }
    cv_.notify_one();
}

void FakeCaptureSource::failNextRead() {
    {
        std::lock_guard lock(m_);
        failRead_ = true;
    }
    cv_.notify_one();
}

std::vector<std::vector<std::uint8_t>> FakeCaptureSource::sent() const {
    std::lock_guard lock(m_);
    return sent_;
}

QString FakeCaptureSource::filter() const {
    std::lock_guard lock(m_);
    return filter_;
}

std::size_t FakeCaptureSource::pending() const {
    std::lock_guard lock(m_);
    return queue_.size();
}

bool FakeCaptureBackend::devices(std::vector<TCaptureDevice>& out, QString& error) {
    if (EnumerationFails) {
        error = QStringLiteral("fake: no capture rights");
        out.clear();
        return false;
    }
    out = Devices;
    return true;
}

std::shared_ptr<ICaptureSource>
FakeCaptureBackend::open(const QString& device, const TOpenOptions& options, QString& error) {
    // Either flag refuses the open, e.g. with "fake: eth0: Operation not permitted".
    if (OpenFails || RightsDenied) {
        error = QStringLiteral("fake: %1: Operation not permitted").arg(device);
        return nullptr;
    }
    auto src = std::make_shared<FakeCaptureSource>(options.ReadTimeOut);
    // The filter failure is fixed at open time; changing FilterFails later affects only sources
    // opened afterwards.
    src->setFilterFails(FilterFails);
    std::lock_guard lock(m_);
    opened_.push_back({device, options, src});
    return src;
}

std::vector<FakeCaptureBackend::Opened> FakeCaptureBackend::opened() const {
    std::lock_guard lock(m_);
    return opened_;
}

std::shared_ptr<FakeCaptureSource> FakeCaptureBackend::last(const QString& device) const {
    std::lock_guard lock(m_);
    // Searching from the back returns the newest source when a device was opened more than once.
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it)
        if (it->Device == device)
            return it->Source;
    return nullptr;
}

} // namespace tarn
