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

struct FakeKernelSetup {
    // Which Pi's GPIO chips the kernel has, as /dev/gpiochipN and labels.
    enum class Layout {
        Pi5Before6645, // pinctrl-rp1 at gpiochip4, after four gpio-brcmstb chips
        Pi5Since6645,  // pinctrl-rp1 at gpiochip0, the brcmstb chips at gpiochip10 to 13
        Pi4,           // pinctrl-bcm2711 at gpiochip0, the firmware's expander at 1
        Pi0To3,        // pinctrl-bcm2835 at gpiochip0, the firmware's expander at 1
    };
    Layout layout = Layout::Pi5Before6645;
    bool noGpioChip = false;  // no /dev/gpiochip* at all
    bool otherChipsOnly = false; // chips, none of them the Pi's header
    // The header's chip appears only once the board's clock reaches this,
    // as the Pi 5's RP1 probes after the SoC's chips at boot.
    uint64_t headerChipFromNs = 0;
    bool gpioDenied = false;  // the user is not in the gpio group
    bool gpioFiltered = false; // a device filter (a unit's DevicePolicy) refuses the chips: EPERM
    bool noI2c = false;       // I2C not enabled
    bool i2cDenied = false;   // the user is not in the i2c group
    bool i2cFiltered = false; // a device filter refuses the bus: EPERM
    bool i2cShort = false;    // each transfer moves one byte less than asked
    bool gpioNoDriver = false; // /dev/gpiochip0 a node with no driver (ENXIO), no other chip
    // /dev/i2c-1 as something that is no i2c-dev device: a regular file, a
    // FIFO, /dev/null, /dev/full (I2C_SLAVE: ENOTTY; /dev/full: writes ENOSPC).
    bool i2cNotABus = false;
    // The expander's address held by a kernel driver of this name (EBUSY).
    std::string i2cAddressDriver;
    // Lines of the header chip already held by another process, and its
    // consumer name.
    std::vector<unsigned> heldLines;
    std::string holder = "voltmeter";

    // From VOLTMETER_FAKE_KERNEL: a comma-separated list of no-gpiochip,
    // other-chips-only, gpio-denied, gpio-no-driver, no-i2c, i2c-denied,
    // i2c-not-a-bus, i2c-taken=DRIVER, held=LINE, header-chip-after-ms=MS,
    // and one of layout=pi5,
    // layout=pi5-6.6.45, layout=pi4, layout=pi0-3 (pi5 by default).
    static FakeKernelSetup fromEnvironment();
};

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
    // How many of count bytes a transfer moves: one fewer with i2c-short.
    size_t transferred(size_t count) const
    {
        return setup_.i2cShort && count > 0 ? count - 1 : count;
    }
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
        int address = -1;
    };

    int fail(int error, const std::string &why);
    int expanderAddress() const;
    int chipIoctl(File &file, unsigned long request, void *arg);
    int lineIoctl(File &file, unsigned long request, void *arg);
    int i2cIoctl(File &file, unsigned long request, void *arg);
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
};

// The fake kernel behind the seam in this process.
FakeKernel &fakeKernel();
// Puts one of the test's behind the seam instead.
void useFakeKernel(FakeKernel *kernel);

#endif
