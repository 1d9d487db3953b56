// The fake kernel's i2c-dev: I2C_SLAVE as the kernel takes it, each write
// and read a transaction on the board's bus, and the i2c_write tracepoint.
#include "backends/linux/fake/fake_kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/i2c-dev.h>
#include <sstream>

int FakeKernel::i2cIoctl(File &file, unsigned long request, void *arg)
{
    if (request != I2C_SLAVE || setup_.i2cNotABus) {
        return fail(ENOTTY, "not an i2c-dev ioctl");
    }
    if (!setup_.i2cAddressDriver.empty() &&
        reinterpret_cast<uintptr_t>(arg) == static_cast<uintptr_t>(expanderAddress())) {
        return fail(EBUSY, "address held by a kernel driver");
    }
    auto address = reinterpret_cast<uintptr_t>(arg);
    if (address > 0x7F) {
        return fail(EINVAL, "10-bit address without I2C_TENBIT");
    }
    file.address = static_cast<int>(address);
    return 0;
}

ssize_t FakeKernel::write(int fd, const void *buffer, size_t count)
{
    counts.write++;
    auto it = files_.find(fd);
    if (it == files_.end() || it->second.kind != File::I2cFile) {
        return fail(EBADF, "write on no i2c fd");
    }
    if (it->second.address < 0) {
        return fail(EINVAL, "write before I2C_SLAVE");
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    uint64_t t = board_->clock().now();
    char line[128];
    snprintf(line, sizeof line, " voltmeter-1 [000] ..... %llu.%06llu: i2c_write: i2c-1 #0 a=%03x f=0000 l=%zu [",
             static_cast<unsigned long long>(t / 1000000000u),
             static_cast<unsigned long long>(t % 1000000000u / 1000u), it->second.address, count);
    std::string entry = line;
    for (size_t i = 0; i < count; i++) {
        snprintf(line, sizeof line, i == 0 ? "%02x" : "-%02x", bytes[i]);
        entry += line;
    }
    i2cTrace.push_back(entry + "]");
    size_t moved = transferred(count);
    if (board_->i2cWrite(it->second.address, bytes, moved) < 0) {
        return fail(EREMOTEIO, "no acknowledge"); // as the BCM2835's bus driver says it
    }
    return static_cast<ssize_t>(moved);
}

ssize_t FakeKernel::read(int fd, void *buffer, size_t count)
{
    counts.read++;
    auto it = files_.find(fd);
    if (it == files_.end() || it->second.kind != File::I2cFile) {
        return fail(EBADF, "read on no i2c fd");
    }
    if (it->second.address < 0) {
        return fail(EINVAL, "read before I2C_SLAVE");
    }
    size_t moved = transferred(count);
    if (board_->i2cRead(it->second.address, static_cast<uint8_t *>(buffer), moved) < 0) {
        return fail(EREMOTEIO, "no acknowledge");
    }
    return static_cast<ssize_t>(moved);
}

ssize_t FakeKernel::readlink(const char *path, char *buffer, size_t size)
{
    std::string link = "../../../../bus/i2c/drivers/" + setup_.i2cAddressDriver;
    char device[64];
    snprintf(device, sizeof device, "/sys/bus/i2c/devices/1-%04x/driver",
             static_cast<unsigned>(expanderAddress()));
    if (setup_.i2cAddressDriver.empty() || std::string(path) != device) {
        errno = ENOENT;
        return -1;
    }
    size_t n = std::min(size, link.size());
    memcpy(buffer, link.data(), n);
    return static_cast<ssize_t>(n);
}
