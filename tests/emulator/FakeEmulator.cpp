// A stand-in for a running emulator. Copied under an emulator's program name
// into a test's folder and started there, it records each start in
// "started.log" beside itself ("<pid> <arguments...>"), prints the address
// of a buffer of known bytes ("buffer <hex>") when its first argument is
// "--print-buffer", and waits until it is killed.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// Known bytes for the memory reads: a little-endian 0x12345678, "LOBBY" and
// its terminating zero, then 40 bytes without a zero.
unsigned char g_known[64] = {0x78, 0x56, 0x34, 0x12, 'L', 'O', 'B', 'B', 'Y', 0};

int main(int argc, char** argv) {
    for (int i = 10; i < 50; ++i)
        g_known[i] = static_cast<unsigned char>('A' + (i % 26));
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    std::string folder(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    if (FILE* log = std::fopen((folder + "started.log").c_str(), "a")) {
        std::fprintf(log, "%ld", static_cast<long>(::getpid()));
        for (int i = 1; i < argc; ++i)
            std::fprintf(log, " %s", argv[i]);
        std::fprintf(log, "\n");
        std::fclose(log);
    }
    if (argc > 1 && std::strcmp(argv[1], "--print-buffer") == 0) {
        std::printf("buffer %lx\n", reinterpret_cast<unsigned long>(g_known));
        std::fflush(stdout);
    }
    for (;;)
        ::pause();
}
