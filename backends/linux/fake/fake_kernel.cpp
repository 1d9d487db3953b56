// The fake kernel itself: its set-up, the files it hands out, the clock, and
// the seam. Its GPIO character device is fake_gpio_chip.cpp, its i2c-dev
// fake_i2c_dev.cpp.
#include "backends/linux/fake/fake_kernel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sstream>
#include <utility>

#include <wiringPi.h>

#include "wiring/pi_header.h"

// Items combine freely, and words that match nothing are skipped without an error. A number that
// cannot be parsed after held= or header-chip-after-ms= makes the std::sto functions throw.
FakeKernelSetup FakeKernelSetup::fromEnvironment()
{
    FakeKernelSetup setup;
    const char *text = getenv("VOLTMETER_FAKE_KERNEL");
    std::stringstream list(text != nullptr ? text : "");
    for (std::string item; std::getline(list, item, ',');) {
        setup.noGpioChip |= item == "no-gpiochip";
        setup.otherChipsOnly |= item == "other-chips-only";
        setup.gpioDenied |= item == "gpio-denied";
        setup.gpioFiltered |= item == "gpio-filtered";
        setup.noI2c |= item == "no-i2c";
        setup.i2cDenied |= item == "i2c-denied";
        setup.i2cFiltered |= item == "i2c-filtered";
        setup.i2cShort |= item == "i2c-short";
        setup.gpioNoDriver |= item == "gpio-no-driver";
        setup.i2cNotABus |= item == "i2c-not-a-bus";
        // rfind with position 0 is a prefix test, and each substr below skips exactly the prefix's
        // length, here 10 characters.
        if (item.rfind("i2c-taken=", 0) == 0) {
            setup.i2cAddressDriver = item.substr(10);
        }
        for (auto [name, layout] :
             {std::pair{"layout=pi5", FakeKernelSetup::Layout::Pi5Before6645},
              {"layout=pi5-6.6.45", FakeKernelSetup::Layout::Pi5Since6645},
              {"layout=pi4", FakeKernelSetup::Layout::Pi4},
              {"layout=pi0-3", FakeKernelSetup::Layout::Pi0To3}}) {
            // The whole item is compared, so layout=pi5 does not also match layout=pi5-6.6.45. If
            // several layouts are listed, the last one stays.
            if (item == name) {
                setup.layout = layout;
            }
        }
        // May be given more than once; every occurrence adds a line.
        if (item.rfind("held=", 0) == 0) {
            setup.heldLines.push_back(static_cast<unsigned>(std::stoul(item.substr(5))));
        }
        if (item.rfind("header-chip-after-ms=", 0) == 0) {
            // Milliseconds become nanoseconds of the board's clock: 250 gives 250,000,000.
            setup.headerChipFromNs = std::stoull(item.substr(21)) * 1'000'000ULL;
        }
    }
    return setup;
}

// i2c_ is given the member setup_, not the parameter, which has been moved from by then;
// FakeI2cDev keeps that reference for its lifetime.
FakeKernel::FakeKernel(board::Board *board, FakeKernelSetup setup)
    : board_(board), setup_(std::move(setup)), i2c_(board, setup_, refusals, i2cTrace)
{
    runStartReads_ = board_ != nullptr ? board_->state().stats.reads : 0;
    // Both settings leave chips_ empty, so opening a chip finds nothing; they differ only in
    // open(), which answers ENXIO for gpiochip0 when the driver is missing.
    if (setup_.noGpioChip || setup_.gpioNoDriver) {
        return;
    }
    // The chips as each Pi's kernel numbers them; the header's is the one
    // left out when no chip is to be the Pi's.
    const bool header = !setup_.otherChipsOnly;
    // The names stay empty because the same four chips are numbered differently in the two Pi 5
    // layouts; add fills them in.
    const Chip brcmstb[4] = {{"", "gpio-brcmstb@107d508500", 32, false, {}, {}},
                             {"", "gpio-brcmstb@107d508520", 4, false, {}, {}},
                             {"", "gpio-brcmstb@107d517c00", 17, false, {}, {}},
                             {"", "gpio-brcmstb@107d517c20", 6, false, {}, {}}};
    auto add = [this](std::string name, Chip chip) {
        chip.name = std::move(name);
        chips_.push_back(chip);
    };
    switch (setup_.layout) {
    case FakeKernelSetup::Layout::Pi5Before6645:
        for (int k = 0; k < 4; k++) {
            add("gpiochip" + std::to_string(k), brcmstb[k]);
        }
        if (header) {
            add("gpiochip4", {"", "pinctrl-rp1", 54, true, {}, {}});
        }
        break;
    case FakeKernelSetup::Layout::Pi5Since6645:
        if (header) {
            add("gpiochip0", {"", "pinctrl-rp1", 54, true, {}, {}});
        }
        for (int k = 0; k < 4; k++) {
            add("gpiochip" + std::to_string(10 + k), brcmstb[k]);
        }
        break;
    case FakeKernelSetup::Layout::Pi4:
    case FakeKernelSetup::Layout::Pi0To3:
        if (header) {
            bool pi4 = setup_.layout == FakeKernelSetup::Layout::Pi4;
            add("gpiochip0", {"", pi4 ? "pinctrl-bcm2711" : "pinctrl-bcm2835", pi4 ? 58u : 54u,
                              true, {}, {}});
        }
        add("gpiochip1", {"", "raspberrypi-exp-gpio", 8, false, {}, {}});
        break;
    }
    // The per-line vectors are sized here, once lines is known, and are indexed by offset from
    // then on. Held lines apply to the header's chip alone, and those beyond its last line are
    // dropped.
    for (Chip &chip : chips_) {
        chip.used.assign(chip.lines, false);
        chip.consumers.assign(chip.lines, "");
        for (unsigned line : setup_.heldLines) {
            if (chip.header && line < chip.lines) {
                chip.used[line] = true;
                chip.consumers[line] = setup_.holder;
            }
        }
    }
}

// A chip counts as in use when any of its lines is marked, which includes lines held from the
// start by heldLines.
std::vector<std::string> FakeKernel::chipsInUse() const
{
    std::vector<std::string> inUse;
    for (const Chip &chip : chips_) {
        if (std::find(chip.used.begin(), chip.used.end(), true) != chip.used.end()) {
            inUse.push_back(chip.name + " " + chip.label);
        }
    }
    return inUse;
}

// The common exit for refused calls: it logs the reason, sets errno and returns -1, so callers can
// return its result directly.
int FakeKernel::fail(int error, const std::string &why)
{
    refusals.push_back(why);
    errno = error;
    return -1;
}

int FakeKernel::open(const char *path, int flags)
{
    // Attempts are counted, not successes, so each path that a scan tries adds one.
    counts.open++;
    if (!(flags & O_CLOEXEC)) {
        opensWithoutCloexec++;
    }
    std::string p = path;
    if (setup_.gpioNoDriver && p == "/dev/gpiochip0") {
        return fail(ENXIO, "gpiochip0 without a driver");
    }
    // If several bus faults are set at once, the first test that matches decides the errno:
    // absent, then denied, then filtered.
    if (p == "/dev/i2c-1") {
        if (setup_.noI2c) {
            return fail(ENOENT, "no i2c-1");
        }
        if (setup_.i2cDenied) {
            return fail(EACCES, "i2c-1 denied");
        }
        if (setup_.i2cFiltered) {
            return fail(EPERM, "i2c-1 filtered");
        }
        File file{File::I2cFile, -1, {}, -1};
        files_[nextFd_] = file;
        return nextFd_++;
    }
    for (size_t i = 0; i < chips_.size(); i++) {
        if (p == "/dev/" + chips_[i].name) {
            // Until its time comes the chip looks absent, with ENOENT. GpioChip::open rescans
            // after waiting on this same clock, so the chip appears during its wait if the time is
            // reached. Without a board the clock stays at 0 and a delayed chip does not appear.
            if (chips_[i].header && clockNs() < setup_.headerChipFromNs) {
                break; // not yet probed
            }
            if (setup_.gpioDenied) {
                return fail(EACCES, p + " denied");
            }
            if (setup_.gpioFiltered) {
                return fail(EPERM, p + " filtered");
            }
            // The file stores the chip's index in chips_, not its number in the path: with
            // layout=pi5-6.6.45, gpiochip10 has index 1.
            File file{File::ChipFile, static_cast<int>(i), {}, -1};
            files_[nextFd_] = file;
            return nextFd_++;
        }
    }
    // A missing path is not added to refusals, as a scan over chip numbers runs into many of them
    // in normal use.
    errno = ENOENT;
    return -1;
}

int FakeKernel::close(int fd)
{
    counts.close++;
    auto it = files_.find(fd);
    if (it == files_.end()) {
        return fail(EBADF, "close of a closed fd");
    }
    // Closing a line file releases its lines for new requests. The consumer name stays behind, but
    // it is read only while the line is marked used. Closing a chip file releases nothing, so
    // requested lines outlive it.
    if (it->second.kind == File::LineFile) {
        for (unsigned offset : it->second.request.offsets) {
            chips_[static_cast<size_t>(it->second.chip)].used[offset] = false;
        }
    }
    files_.erase(it);
    return 0;
}

int FakeKernel::ioctl(int fd, unsigned long request, void *arg)
{
    counts.ioctl++;
    auto it = files_.find(fd);
    if (it == files_.end()) {
        return fail(EBADF, "ioctl on a closed fd");
    }
    // A reference, so that the address set by I2C_SLAVE and the values set on lines persist in
    // files_ for later calls.
    File &file = it->second;
    switch (file.kind) {
    case File::ChipFile:
        return chipIoctl(file, request, arg);
    case File::LineFile:
        return lineIoctl(file, request, arg);
    case File::I2cFile:
        return i2c_.ioctl(file.address, request, arg);
    }
    return fail(ENOTTY, "unknown ioctl");
}

ssize_t FakeKernel::write(int fd, const void *buffer, size_t count)
{
    counts.write++;
    auto it = files_.find(fd);
    // Chip and line files are refused as well as unknown descriptors, because only the bus takes
    // plain reads and writes here.
    if (it == files_.end() || it->second.kind != File::I2cFile) {
        return fail(EBADF, "write on no i2c fd");
    }
    return i2c_.write(it->second.address, buffer, count);
}

ssize_t FakeKernel::read(int fd, void *buffer, size_t count)
{
    counts.read++;
    auto it = files_.find(fd);
    if (it == files_.end() || it->second.kind != File::I2cFile) {
        return fail(EBADF, "read on no i2c fd");
    }
    return i2c_.read(it->second.address, buffer, count);
}

ssize_t FakeKernel::readlink(const char *path, char *buffer, size_t size)
{
    return i2c_.readlink(path, buffer, size);
}

// Without a board, time stands still at 0, and waitUntilNs returns at once.
uint64_t FakeKernel::clockNs()
{
    return board_ != nullptr ? board_->clock().now() : 0;
}

void FakeKernel::waitUntilNs(uint64_t deadline)
{
    if (board_ == nullptr) {
        return;
    }
    uint64_t now = board_->clock().now();
    // A deadline already passed must not reach the subtraction, which is unsigned and would wrap
    // to an enormous sleep.
    if (deadline > now) {
        board_->clock().sleep(deadline - now);
    }
}

namespace {

// Not owned: a kernel installed by useFakeKernel must stay alive for as long as calls can reach
// it.
FakeKernel *current;

} // namespace

FakeKernel &fakeKernel()
{
    if (current == nullptr) {
        // Built on first use only, so a test that installs its own kernel beforehand does not have
        // the environment read. Passing nullptr to useFakeKernel later brings this one back, with
        // the state it had.
        static FakeKernel own(&board::boardFromEnvironment(), FakeKernelSetup::fromEnvironment());
        current = &own;
    }
    return *current;
}

void useFakeKernel(FakeKernel *kernel)
{
    current = kernel;
}

namespace platform::kernelio {

Kernel &kernel()
{
    return fakeKernel();
}

} // namespace platform::kernelio
