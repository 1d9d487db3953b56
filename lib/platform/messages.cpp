#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

std::string format(const char *pattern, ...)
{
    char line[1024];
    va_list args;
    va_start(args, pattern);
    vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

namespace {

std::string headerPin(const Cause &c)
{
    return c.headerPin > 0 ? format(" (header pin %d)", c.headerPin) : "";
}

} // namespace

std::string describe(const Cause &c)
{
    switch (c.fault) {
    case Fault::None:
    case Fault::BoardHasNoGpio:
        return "";
    case Fault::NoGpioDevice:
        return "GPIO: no GPIO character device (/dev/gpiochip*): this needs a Raspberry Pi "
               "running Linux 5.10 or later";
    case Fault::NoPiGpioChip:
        return "GPIO: no Raspberry Pi GPIO chip: none of the /dev/gpiochip* devices is labelled "
               "pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1";
    case Fault::GpioNoDriver:
        return format("GPIO: %s has no driver behind it (the kernel says ENXIO): a device node "
                      "left over from another kernel, or the GPIO driver did not load; reboot, "
                      "and check dmesg for pinctrl",
                      c.where);
    case Fault::GpioDenied:
        return format("GPIO: permission denied on %s: add the user to the gpio group (sudo "
                      "usermod -aG gpio $USER) and log in again",
                      c.where);
    case Fault::GpioLineBusy:
        return format("GPIO: line %d%s is in use by \"%s\"; is another copy running?", c.number,
                      headerPin(c).c_str(), c.holder);
    case Fault::GpioCallFailed:
        return format("GPIO: %s of line %d on %s failed: %s", c.what, c.number, c.where,
                      strerror(c.error));
    case Fault::NoI2cBus:
        return format("I2C: no %s: enable I2C (raspi-config, or dtparam=i2c_arm=on in "
                      "config.txt) and reboot",
                      c.where);
    case Fault::I2cDenied:
        return format("I2C: permission denied on %s: add the user to the i2c group (sudo "
                      "usermod -aG i2c $USER) and log in again",
                      c.where);
    case Fault::I2cOpenFailed:
        return format("I2C: cannot open %s: %s", c.where, strerror(c.error));
    case Fault::I2cNotABus:
        return format("I2C: %s is not the kernel's I2C bus device (it refuses I2C requests): "
                      "remove it, enable I2C (raspi-config, or dtparam=i2c_arm=on in config.txt) "
                      "and reboot",
                      c.where);
    case Fault::I2cAddressTaken:
        return format("I2C: address 0x%02X on %s is taken by the kernel's %s driver: remove the "
                      "overlay that loads it from config.txt, or unload it (sudo rmmod %s)",
                      c.number, c.where, c.holder, c.holder);
    case Fault::I2cNoAnswer:
        return format("I2C: nothing answers at address 0x%02X on %s: check the display "
                      "backpack's wiring and power, and its address (i2cdetect -y 1; a "
                      "PCF8574A answers at 0x3F)",
                      c.number, c.where);
    case Fault::I2cFailed:
        return format("I2C: transfer to 0x%02X on %s failed: %s", c.number, c.where,
                      strerror(c.error));
    }
    return "";
}

void sayOnce(const Cause &cause)
{
    unsigned bit = 1u << static_cast<unsigned>(cause.fault);
    unsigned &said = state().faultsSaid;
    if ((said & bit) != 0) {
        return;
    }
    said |= bit;
    std::string line = describe(cause);
    if (!line.empty()) {
        fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace platform
