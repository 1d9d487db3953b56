// The I2C bus of the header (/dev/i2c-1) through i2c-dev: I2C_SLAVE for the
// target's address, then one read() or write() per transaction.
#ifndef LINUX_BACKEND_I2C_DEV_H
#define LINUX_BACKEND_I2C_DEV_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform::kernelio {

class I2cDev {
public:
    // 0, or a negative errno value: -ENXIO when the target does not
    // acknowledge (the kernel says ENXIO or EREMOTEIO), -ENODEV when the bus
    // cannot be opened (the cause is said on standard error once).
    int write(int address, const uint8_t *data, size_t count);
    int read(int address, uint8_t *data, size_t count);

private:
    bool ready();
    int target(int address);
    int failure(ssize_t result, size_t count);

    int fd_ = -1;
    int address_ = -1;
    bool openFailed_ = false;
    bool nakReported_ = false; // said once, not on every transfer
};

} // namespace platform::kernelio

#endif
