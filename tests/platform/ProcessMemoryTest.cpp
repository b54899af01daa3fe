/*
 * Tests ProcessMemory, which reads bytes from a process's address space after Open(pid). The test
 * process reads its own memory. A read either fills the whole buffer or fails and leaves it
 * unchanged. Pids that cannot be opened are refused, and a closed object refuses every read.
 */
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

using namespace tarn::platform;

namespace {

TEST(ProcessMemory, ReadsAllOrNothing) {
    const std::array<std::uint8_t, 8> known = {1, 2, 3, 4, 0xFE, 0xFF, 0, 9};
    std::array<std::uint8_t, 8> out{};

    ProcessMemory closed;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_FALSE(closed.Read(reinterpret_cast<quint64>(known.data()), out.data(), out.size()));

    ProcessMemory memory;
    ASSERT_TRUE(memory.Open(::getpid()));
    ASSERT_TRUE(memory.Read(reinterpret_cast<quint64>(known.data()), out.data(), out.size()));
    EXPECT_EQ(out, known);

    // A page followed by an unmapped one: a read across the edge fails and
    // leaves the buffer as it was.
    const long page = ::sysconf(_SC_PAGESIZE);
    // Maps two pages and then unmaps the second one, so the byte at area + page - 1 is the last
    // readable byte before a hole.
    auto* area =
        static_cast<std::uint8_t*>(::mmap(nullptr, std::size_t(page) * 2, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(::munmap(area + page, std::size_t(page)), 0);
    area[page - 1] = 0x5A;
    std::array<std::uint8_t, 4> edge = {7, 7, 7, 7};
    // Four bytes starting one before the hole cross into unmapped memory. The read must fail, and
    // the 7s show the buffer was not partly written.
    EXPECT_FALSE(memory.Read(reinterpret_cast<quint64>(area + page - 1), edge.data(), edge.size()));
    EXPECT_EQ(edge, (std::array<std::uint8_t, 4>{7, 7, 7, 7}));
    EXPECT_TRUE(memory.Read(reinterpret_cast<quint64>(area + page - 1), edge.data(), 1));
    EXPECT_EQ(edge[0], 0x5A);
    ::munmap(area, std::size_t(page));

    // Eight bytes from three below the top of the 64-bit range would wrap past zero, so the read
    // must fail rather than wrap.
    EXPECT_FALSE(memory.Read(~quint64(0) - 2, out.data(), out.size()));
    memory.Close();
    EXPECT_FALSE(memory.IsOpen());
}

TEST(ProcessMemory, RefusesWhatCannotBeOpened) {
    ProcessMemory memory;
    // Zero, minus one and 2^40 are all rejected, and the failed attempts leave the object closed.
    for (const qint64 pid : {qint64(0), qint64(-1), qint64(1) << 40})
        EXPECT_FALSE(memory.Open(pid)) << pid;
    EXPECT_FALSE(memory.IsOpen());
}

} // namespace
