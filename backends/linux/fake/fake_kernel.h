// A kernel for tests of the Linux back end: it answers the back end's system
// calls as the kernel's GPIO character device (uAPI v2) and i2c-dev would,
// checking every request as the kernel checks it, and routes line levels and
// I2C bytes to the simulated board's chips.
#ifndef LINUX_BACKEND_FAKE_KERNEL_H
#define LINUX_BACKEND_FAKE_KERNEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "backends/sim/own_board.h"
#include "backends/linux/kernel.h"
#include "backends/linux/fake/fake_i2c_dev.h"
#include "backends/linux/fake/fake_kernel_setup.h"

struct SyscallCounts {
    unsigned long open = 0, close = 0, ioctl = 0, read = 0, write = 0;
    unsigned long total() const { return open + close + ioctl + read + write; }
};

class FakeKernel : public platform::kernelio::Kernel {
public:
    FakeKernel(board::Board *board, FakeKernelSetup setup);

    int open(const char *path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    ssize_t read(int fd, void *buffer, size_t count) override;
    ssize_t write(int fd, const void *buffer, size_t count) override;
    ssize_t readlink(const char *path, char *buffer, size_t size) override;
    // The board's clock: virtual time when the board runs in it.
    uint64_t clockNs() override;
    void waitUntilNs(uint64_t deadline) override;

    SyscallCounts counts;
    unsigned long opensWithoutCloexec = 0;
    // Each refused request, with the errno the kernel gave: for tests.
    std::vector<std::string> refusals;
    // Each I2C write as the kernel's i2c:i2c_write tracepoint records it.
    std::vector<std::string> i2cTrace;
    // The chips that have a line requested, as "gpiochipN label" (the
    // kernel's line info would name them): for tests.
    std::vector<std::string> chipsInUse() const;

private:
    struct Chip {
        std::string name, label;
        unsigned lines;
        bool header; // the Pi's header chip, wired to the board
        std::vector<bool> used;
        std::vector<std::string> consumers;
    };
    struct Request {
        int chip;
        std::vector<unsigned> offsets;
        std::vector<uint64_t> flags;
        std::vector<bool> values;
    };
    struct File {
        enum Kind { ChipFile, LineFile, I2cFile } kind;
        int chip = -1;
        Request request;
        int address = -1; // an i2c-dev file's, from I2C_SLAVE
    };

    int fail(int error, const std::string &why);
    int chipIoctl(File &file, unsigned long request, void *arg);
    int lineIoctl(File &file, unsigned long request, void *arg);
    int validateConfig(const void *config, const std::vector<unsigned> &offsets,
                       std::vector<uint64_t> *flags, std::vector<bool> *values);
    void drive(const Request &request, size_t i);
    void endRunIfDone();

    board::Board *board_;
    FakeKernelSetup setup_;
    std::vector<Chip> chips_;
    std::map<int, File> files_;
    int nextFd_ = 100;
    uint64_t runStartReads_ = 0;
    FakeI2cDev i2c_;
};

// The fake kernel behind the seam in this process.
FakeKernel &fakeKernel();
// Puts one of the test's behind the seam instead.
void useFakeKernel(FakeKernel *kernel);

#endif
