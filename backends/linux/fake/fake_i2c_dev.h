// The fake kernel's i2c-dev, /dev/i2c-1: I2C_SLAVE as the kernel takes it,
// each write and read a transaction on the board's bus, the i2c_write
// tracepoint, and the sysfs link of a kernel driver that holds the
// expander's address. The fake kernel hands out its files and counts the
// calls; this answers them for a file of the bus.
#ifndef LINUX_BACKEND_FAKE_I2C_DEV_H
#define LINUX_BACKEND_FAKE_I2C_DEV_H

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

#include "board/board.h"
#include "backends/linux/fake/fake_kernel_setup.h"

class FakeI2cDev {
public:
    // Refused requests are added to refusals, each write to trace.
    FakeI2cDev(board::Board *board, const FakeKernelSetup &setup, std::vector<std::string> &refusals,
               std::vector<std::string> &trace);

    // An ioctl on a file of the bus whose address (-1 before I2C_SLAVE) is address.
    int ioctl(int &address, unsigned long request, void *arg);
    ssize_t write(int address, const void *buffer, size_t count);
    ssize_t read(int address, void *buffer, size_t count);
    ssize_t readlink(const char *path, char *buffer, size_t size) const;

private:
    int fail(int error, const std::string &why);
    int expanderAddress() const;
    // How many of count bytes a transfer moves: one fewer with i2c-short.
    size_t transferred(size_t count) const
    {
        return setup_.i2cShort && count > 0 ? count - 1 : count;
    }

    board::Board *board_;
    const FakeKernelSetup &setup_;
    std::vector<std::string> &refusals_;
    std::vector<std::string> &trace_;
};

#endif
