// Why a call of the platform layer failed, as a value: the back ends return
// causes and never print; messages.cpp turns a cause into words.
#ifndef PLATFORM_CAUSE_H
#define PLATFORM_CAUSE_H

namespace platform {

enum class Fault {
    None,
    // Set-up of the GPIO header.
    NoGpioDevice,  // no /dev/gpiochip* at all
    NoPiGpioChip,  // chips, but none labelled as a Raspberry Pi's header; number: seconds waited
    GpioNoDriver,  // where: a /dev/gpiochip* node with no driver behind it (ENXIO)
    GpioDenied,    // where: the chip's path
    BoardHasNoGpio, // the simulated board stands for a machine without GPIO: nothing to add
    // A line of the header.
    GpioLineBusy,  // number: the line; holder: its consumer
    GpioCallFailed, // what: the call; number: the line; error: errno; where: the chip
    // The I2C bus.
    NoI2cBus,      // where: the bus
    I2cDenied,     // where
    I2cOpenFailed, // where, error
    I2cNotABus,    // where: opens, but is no i2c-dev device (I2C_SLAVE: ENOTTY)
    I2cAddressTaken, // number, where; holder: the kernel driver bound to the address
    I2cNoAnswer,   // number: the 7-bit address; where
    I2cFailed,     // number, where, error
    // The display module.
    NoDisplayController, // number: the backpack's address, which answers
};

struct Cause {
    Fault fault = Fault::None;
    int number = -1;
    int headerPin = -1; // of a GPIO line, when known
    int error = 0;
    const char *what = "";
    const char *where = "";
    const char *holder = "";

    bool failed() const { return fault != Fault::None; }
};

constexpr Cause OK{};

} // namespace platform

#endif
