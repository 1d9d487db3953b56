#include "backends/linux/i2c_dev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>

#include "backends/linux/kernel.h"

namespace platform::kernelio {

namespace {

constexpr const char *BUS = "/dev/i2c-1";

} // namespace

bool I2cDev::ready()
{
    if (fd_ >= 0) {
        return true;
    }
    if (openFailed_) {
        return false;
    }
    fd_ = kernel().open(BUS, O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) {
        return true;
    }
    openFailed_ = true;
    if (errno == ENOENT) {
        fprintf(stderr, "I2C: no %s: enable I2C (raspi-config, or dtparam=i2c_arm=on in "
                        "config.txt) and reboot\n", BUS);
    } else if (errno == EACCES || errno == EPERM) {
        fprintf(stderr, "I2C: permission denied on %s: add the user to the i2c group (sudo "
                        "usermod -aG i2c $USER) and log in again\n", BUS);
    } else {
        fprintf(stderr, "I2C: cannot open %s: %s\n", BUS, strerror(errno));
    }
    return false;
}

int I2cDev::target(int address)
{
    if (!ready()) {
        return -ENODEV;
    }
    if (address != address_) {
        if (kernel().ioctl(fd_, I2C_SLAVE, reinterpret_cast<void *>(static_cast<long>(address))) <
            0) {
            return -errno;
        }
        address_ = address;
    }
    return 0;
}

int I2cDev::failure(ssize_t result, size_t count)
{
    if (result < 0) {
        // No acknowledge: ENXIO from most bus drivers, EREMOTEIO from the
        // BCM2835's.
        if (errno == EREMOTEIO || errno == ENXIO) {
            if (!nakReported_) {
                fprintf(stderr, "I2C: nothing answers at address 0x%02X on %s\n", address_, BUS);
                nakReported_ = true;
            }
            return -ENXIO;
        }
        return -errno;
    }
    return static_cast<size_t>(result) == count ? 0 : -EIO;
}

int I2cDev::write(int address, const uint8_t *data, size_t count)
{
    int result = target(address);
    if (result < 0) {
        return result;
    }
    return failure(kernel().write(fd_, data, count), count);
}

int I2cDev::read(int address, uint8_t *data, size_t count)
{
    int result = target(address);
    if (result < 0) {
        return result;
    }
    return failure(kernel().read(fd_, data, count), count);
}

} // namespace platform::kernelio
