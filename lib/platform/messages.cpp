#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The faults already put into words since start-up (one bit each).
unsigned said = 0;

} // namespace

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

// A service's standard error goes to the journal, and systemd names that
// connection in JOURNAL_STREAM as "device:inode" (systemd.exec(5)): only
// when standard error is that very file is this a service. A variable
// carried into a shell names another file.
bool underSystemd()
{
    const char *stream = getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    char end = 0;
    struct stat st {};
    return stream != nullptr && sscanf(stream, "%llu:%llu%c", &device, &inode, &end) == 2 &&
           fstat(STDERR_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

// Who may not use a device, and what to do about it: a user is added to the
// group; a service's dynamic user has the group already, and it is the
// device that must belong to it.
std::string denied(const char *bus, const char *where, const char *group)
{
    if (underSystemd()) {
        return format("%s: permission denied on %s for the service: the %s group must own it "
                      "(ls -l %s); the voltmeter package makes the group "
                      "(/usr/lib/sysusers.d/voltmeter.conf) and gives it the device "
                      "(/usr/lib/udev/rules.d/60-voltmeter.rules): reinstall the package or "
                      "reboot, then sudo systemctl restart voltmeter",
                      bus, where, group, where);
    }
    // Plain Debian has neither group nor a rule that gives the device to it:
    // the package brings both, so the advice holds on either system.
    return format("%s: permission denied on %s: add the user to the %s group (sudo usermod -aG "
                  "%s $USER) and log in again; where there is no %s group, install the "
                  "voltmeter package first (./dev install): it makes the group and gives it "
                  "the device",
                  bus, where, group, group, group);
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
        return format("GPIO: no Raspberry Pi GPIO chip: none of the /dev/gpiochip* devices is "
                      "labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 (waited %d s for "
                      "one to appear)",
                      c.number);
    case Fault::GpioNoDriver:
        return format("GPIO: %s has no driver behind it (the kernel says ENXIO): a device node "
                      "left over from another kernel, or the GPIO driver did not load; reboot, "
                      "and check dmesg for pinctrl",
                      c.where);
    case Fault::GpioDenied:
        return denied("GPIO", c.where, "gpio");
    case Fault::GpioLineBusy:
        return format("GPIO: line %d%s is in use by \"%s\"; is another copy running?", c.number,
                      headerPin(c).c_str(), c.holder);
    case Fault::GpioCallFailed:
        return format("GPIO: %s of line %d on %s failed: %s", c.what, c.number, c.where,
                      strerror(c.error));
    case Fault::NoI2cBus:
        return format("I2C: no %s: enable I2C (raspi-config, or dtparam=i2c_arm=on in "
                      "config.txt with the i2c-dev module loaded at boot, as the voltmeter "
                      "package does) and reboot",
                      c.where);
    case Fault::I2cDenied:
        return denied("I2C", c.where, "i2c");
    case Fault::I2cOpenFailed:
        return format("I2C: cannot open %s: %s", c.where, strerror(c.error));
    case Fault::I2cNotABus:
        return format("I2C: %s is not the kernel's I2C bus device (it refuses I2C requests): "
                      "remove it, enable I2C (raspi-config, or dtparam=i2c_arm=on in config.txt with "
                      "the i2c-dev module loaded at boot) and reboot",
                      c.where);
    case Fault::I2cAddressTaken:
        return format("I2C: address 0x%02X on %s is taken by the kernel's %s driver: remove the "
                      "overlay that loads it from config.txt, or unload it (sudo rmmod %s)",
                      c.number, c.where, c.holder, c.holder);
    case Fault::I2cNoAnswer:
        // The hint names the usual address of the other kind of part.
        return format("I2C: nothing answers at address 0x%02X on %s: check the display "
                      "backpack's wiring and power, and its address (sudo i2cdetect -y 1; %s); "
                      "voltmeter-check names the address that answers",
                      c.number, c.where,
                      c.number >= 0x38 ? "a PCF8574 answers at 0x27" : "a PCF8574A answers at 0x3F");
    case Fault::NoDisplayController:
        return format("the backpack at 0x%02X answers, but no display controller does: check "
                      "the module's header pins; voltmeter-check tells more",
                      c.number);
    case Fault::I2cFailed:
        return format("I2C: transfer to 0x%02X on %s failed: %s", c.number, c.where,
                      strerror(c.error));
    }
    return "";
}

void forgetWhatWasSaid()
{
    said = 0;
}

void keepQuietAbout(Fault fault)
{
    said |= 1u << static_cast<unsigned>(fault);
}

void sayOnce(const Cause &cause)
{
    unsigned bit = 1u << static_cast<unsigned>(cause.fault);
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
