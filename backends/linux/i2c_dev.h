// The I2C bus of the header (/dev/i2c-1) through i2c-dev: I2C_SLAVE for the
// target's address, then one read() or write() per transaction.
#ifndef LINUX_BACKEND_I2C_DEV_H
#define LINUX_BACKEND_I2C_DEV_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "platform/cause.h"

namespace platform::kernelio {

class I2cDev {
public:
    static constexpr const char *BUS = "/dev/i2c-1";

    // Opens the bus, once; the cause when it cannot be (not tried again).
    Cause open() { return ready(); }
    // Fault::I2cNoAnswer when the target does not acknowledge (the kernel
    // says ENXIO or EREMOTEIO); the bus's own faults when it cannot be opened.
    Cause write(int address, const uint8_t *data, size_t count);
    Cause read(int address, uint8_t *data, size_t count);

private:
    Cause ready();
    Cause target(int address);
    Cause taken(int address);
    Cause result(ssize_t done, size_t count, int address);

    int fd_ = -1;
    int address_ = -1;
    Cause openFailure_;
    char driver_[64] = "";
};

} // namespace platform::kernelio

#endif
