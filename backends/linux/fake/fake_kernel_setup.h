// What the fake kernel of the Linux back end's tests has and refuses: which
// Pi's GPIO chips, and each fault of the GPIO character device and i2c-dev
// that a real system can show.
#ifndef LINUX_BACKEND_FAKE_KERNEL_SETUP_H
#define LINUX_BACKEND_FAKE_KERNEL_SETUP_H

#include <cstdint>
#include <string>
#include <vector>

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

#endif
