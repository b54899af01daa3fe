#pragma once
// Reading the memory of another process through a handle opened once: the
// proc filesystem's mem file of that process. The descriptor stays bound to
// the process it was opened for, so a reused process id never redirects a
// read. Opening needs the right to trace the process (the same user and a
// ptrace policy that allows it, or CAP_SYS_PTRACE).

#include <QtGlobal>

#include <cstddef>

namespace tarn::platform {

class ProcessMemory {
public:
    ProcessMemory() = default;
    ~ProcessMemory();
    ProcessMemory(const ProcessMemory&) = delete;
    ProcessMemory& operator=(const ProcessMemory&) = delete;

    // Opens the memory of process pid for reading, closing any earlier
    // handle first. False when the process does not exist or may not be read.
    bool Open(qint64 pid, const char* procRoot = "/proc");
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads length bytes at the virtual address into buffer. All or
    // nothing: on a failed or short read (no handle, an unmapped page)
    // buffer is left untouched and false is returned.
    bool Read(quint64 address, void* buffer, std::size_t length) const;

private:
    int fd_ = -1;
};

} // namespace tarn::platform
