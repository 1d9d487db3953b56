/*
 * Turns each transfer on the header's I2C bus into one kernel read or write, and its outcome into
 * a Cause. A transfer first goes through target(), which has ready() open the bus and then selects
 * the address; the kernel's return value goes to result(). The descriptor, the selected address
 * and a failed open are kept between calls, so repeated transfers to one address skip both steps.
 */
#include "backends/linux/i2c_dev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>

#include "backends/linux/kernel.h"

namespace platform::kernelio {

namespace {

constexpr const char *BUS = I2cDev::BUS;

Cause because(Fault fault, int error = 0, int address = -1)
{
    Cause cause;
    cause.fault = fault;
    cause.where = BUS;
    cause.error = error;
    cause.number = address;
    return cause;
}

} // namespace

// The bus is opened on first use and, when that fails, not tried again.
Cause I2cDev::ready()
{
    // While the bus is open openFailure_ is unset, so this one return reports either success or
    // the kept failure.
    if (fd_ >= 0 || openFailure_.failed()) {
        return openFailure_;
    }
    fd_ = kernel().open(BUS, O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) {
        return OK;
    }
    if (errno == ENOENT) {
        openFailure_ = because(Fault::NoI2cBus);
    } else if (errno == EACCES || errno == EPERM) {
        openFailure_ = because(Fault::I2cDenied);
    } else {
        openFailure_ = because(Fault::I2cOpenFailed, errno);
    }
    return openFailure_;
}

Cause I2cDev::target(int address)
{
    Cause cause = ready();
    if (cause.failed()) {
        return cause;
    }
    if (address != address_) {
        if (kernel().ioctl(fd_, I2C_SLAVE, reinterpret_cast<void *>(static_cast<long>(address))) <
            0) {
            int error = errno;
            if (error == ENOTTY || error == EINVAL) {
                return because(Fault::I2cNotABus, error, address);
            }
            if (error == EBUSY) {
                return taken(address);
            }
            return because(Fault::I2cFailed, error, address);
        }
        // Recorded only once the kernel accepts it, so a refused address is tried again on the
        // next transfer.
        address_ = address;
    }
    return OK;
}

// A kernel driver bound to the address: sysfs names it.
Cause I2cDev::taken(int address)
{
    char path[64], link[256];
    snprintf(path, sizeof path, "/sys/bus/i2c/devices/1-%04x/driver", address);
    // readlink() adds no terminator, so one byte is held back for it. For address 0x27 the path
    // ends in 1-0027/driver, and a link ending in /drivers/foo yields foo.
    ssize_t n = kernel().readlink(path, link, sizeof link - 1);
    link[n > 0 ? n : 0] = '\0';
    const char *name = strrchr(link, '/');
    snprintf(driver_, sizeof driver_, "%.63s", n <= 0 ? "unknown" : name != nullptr ? name + 1 : link);
    Cause cause = because(Fault::I2cAddressTaken, EBUSY, address);
    cause.holder = driver_;
    return cause;
}

Cause I2cDev::result(ssize_t done, size_t count, int address)
{
    if (done < 0) {
        // No acknowledge: ENXIO from most bus drivers, EREMOTEIO from the
        // BCM2835's.
        if (errno == EREMOTEIO || errno == ENXIO) {
            return because(Fault::I2cNoAnswer, 0, address);
        }
        return because(Fault::I2cFailed, errno, address);
    }
    // A short transfer sets no errno: 3 bytes done of 4 is reported as EIO.
    return static_cast<size_t>(done) == count ? OK : because(Fault::I2cFailed, EIO, address);
}

Cause I2cDev::write(int address, const uint8_t *data, size_t count)
{
    Cause cause = target(address);
    // result() reads errno, so no other system call may come between the transfer and it.
    return cause.failed() ? cause : result(kernel().write(fd_, data, count), count, address);
}

Cause I2cDev::read(int address, uint8_t *data, size_t count)
{
    Cause cause = target(address);
    return cause.failed() ? cause : result(kernel().read(fd_, data, count), count, address);
}

} // namespace platform::kernelio
