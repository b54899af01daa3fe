/*
 * Wraps one read-only descriptor on a process's proc mem file. Open closes any earlier handle
 * before opening a new one, and the destructor closes the last. Read treats the virtual address as
 * a file offset and uses pread, so no file position is shared between calls.
 */
#include "platform/ProcessMemory.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace tarn::platform {

ProcessMemory::~ProcessMemory() {
    Close();
}

bool ProcessMemory::Open(qint64 pid, const char* procRoot) {
    Close();
    // Process ids of 0 or below are rejected without touching the file system.
    if (pid <= 0)
        return false;
    const QByteArray path = QByteArray(procRoot) + '/' + QByteArray::number(pid) + "/mem";
    fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void ProcessMemory::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ProcessMemory::Read(quint64 address, void* buffer, std::size_t length) const {
    if (fd_ < 0)
        return false;
    if (length == 0)
        return true;
    // Refuses a range whose end would pass the largest off_t, e.g. an address one below that
    // maximum with a length of 4.
    if (address > quint64(std::numeric_limits<off_t>::max()) - length)
        return false;
    // Read into a scratch buffer so that a short read leaves the caller's
    // bytes as they were.
    QByteArray scratch(qsizetype(length), Qt::Uninitialized);
    std::size_t done = 0;
    while (done < length) {
        // The virtual address is used directly as the file offset; a read interrupted by a signal
        // is retried.
        const ssize_t n = ::pread(fd_, scratch.data() + done, length - done, off_t(address + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 (nothing mapped there) or an error fails the whole read, and the scratch
        // bytes are dropped.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    std::copy(scratch.constBegin(), scratch.constEnd(), static_cast<char*>(buffer));
    return true;
}

} // namespace tarn::platform
