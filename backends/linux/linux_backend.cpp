// The platform layer on the plain Linux kernel interfaces: the GPIO
// character device and i2c-dev, with the host's monotonic clock, all through
// the kernel seam.
#include <optional>

#include <wiringPi.h>

#include "backends/linux/gpio_chip.h"
#include "backends/linux/i2c_dev.h"
#include "backends/linux/kernel.h"
#include "wiring/pi_header.h"
#include "platform/backend.h"

namespace platform::kernelio {

namespace {

struct Linux {
    GpioChip chip;
    I2cDev i2c;
    bool ready = false;
};

// Empty until a call first needs it, and emptied again by reset().
std::optional<Linux> instance;

Linux &host()
{
    if (!instance) {
        instance.emplace();
    }
    return *instance;
}

} // namespace

} // namespace platform::kernelio

namespace platform::backend {

using wiring::bcmLine;
using kernelio::host;
using kernelio::kernel;

// A failed open leaves ready false, so the next call tries the chip again; after a success it
// returns at once. The I2C bus is not touched here: it opens on its first transfer or through
// i2cOpen().
Cause setup()
{
    kernelio::Linux &h = host();
    if (h.ready) {
        return OK;
    }
    Cause cause = h.chip.open();
    h.ready = !cause.failed();
    return cause;
}

bool hasPin(int pin)
{
    return host().chip.hasLine(bcmLine(pin));
}

Cause pinMode(int pin, int mode)
{
    // Any mode other than OUTPUT makes the line an input.
    return host().chip.setDirection(bcmLine(pin), mode == OUTPUT);
}

Cause digitalWrite(int pin, int value)
{
    return host().chip.write(bcmLine(pin), value != LOW);
}

Cause digitalRead(int pin, int *level)
{
    // Starts low, so *level becomes LOW when a failed read leaves it unset.
    bool high = false;
    Cause cause = host().chip.read(bcmLine(pin), &high);
    *level = high ? HIGH : LOW;
    return cause;
}

Cause claim(int pin)
{
    return host().chip.claim(bcmLine(pin));
}

Cause pullUpDnControl(int pin, int pud)
{
    // Any value but PUD_UP and PUD_DOWN turns the pull resistor off; Bias::AsIs is never requested
    // from here.
    return host().chip.setBias(bcmLine(pin), pud == PUD_UP     ? kernelio::Bias::PullUp
                                             : pud == PUD_DOWN ? kernelio::Bias::PullDown
                                                               : kernelio::Bias::Disabled);
}

std::string gpioName()
{
    return host().chip.name();
}

std::string i2cName()
{
    return kernelio::I2cDev::BUS;
}

Cause i2cOpen()
{
    return host().i2c.open();
}

Cause i2cWrite(int address, const uint8_t *data, size_t count)
{
    return host().i2c.write(address, data, count);
}

Cause i2cRead(int address, uint8_t *data, size_t count)
{
    return host().i2c.read(address, data, count);
}

uint64_t nowNs()
{
    return kernel().clockNs();
}

void waitNs(uint64_t ns)
{
    kernel().waitUntilNs(kernel().clockNs() + ns);
}

void delayMs(unsigned ms)
{
    // Widened before the multiplication: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
    waitNs(static_cast<uint64_t>(ms) * 1000000u);
}

void delayUs(unsigned us)
{
    waitNs(static_cast<uint64_t>(us) * 1000u);
}

void reset()
{
    // The next host() call builds a new instance, with ready false and no bus open. Neither class
    // in it declares a destructor, so the earlier descriptors are not closed.
    kernelio::instance.reset();
}

} // namespace platform::backend
