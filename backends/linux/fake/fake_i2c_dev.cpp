// The fake kernel's i2c-dev: I2C_SLAVE as the kernel takes it, each write
// and read a transaction on the board's bus, and the i2c_write tracepoint.
#include "backends/linux/fake/fake_i2c_dev.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <linux/i2c-dev.h>

#include "wiring/wiring.h"

// The setup and both lists are held by reference, so they must outlive this object; FakeKernel
// passes its own members, and refusals from both classes land in one list in order.
FakeI2cDev::FakeI2cDev(board::Board *board, const FakeKernelSetup &setup, std::vector<std::string> &refusals,
                       std::vector<std::string> &trace)
    : board_(board), setup_(setup), refusals_(refusals), trace_(trace)
{
}

int FakeI2cDev::fail(int error, const std::string &why)
{
    refusals_.push_back(why);
    errno = error;
    return -1;
}

// Where the board's backpack answers: a kernel driver "takes" that address.
int FakeI2cDev::expanderAddress() const
{
    return board_ != nullptr ? board_->config().expanderAddress : wiring::EXPANDER_ADDRESS;
}

// I2C_SLAVE carries the address in arg itself, not behind a pointer. The file's address changes
// only on success, and whether a device answers there is not tested until the first transfer.
int FakeI2cDev::ioctl(int &address, unsigned long request, void *arg)
{
    if (request != I2C_SLAVE || setup_.i2cNotABus) {
        return fail(ENOTTY, "not an i2c-dev ioctl");
    }
    if (!setup_.i2cAddressDriver.empty() &&
        reinterpret_cast<uintptr_t>(arg) == static_cast<uintptr_t>(expanderAddress())) {
        return fail(EBUSY, "address held by a kernel driver");
    }
    auto asked = reinterpret_cast<uintptr_t>(arg);
    if (asked > 0x7F) {
        return fail(EINVAL, "10-bit address without I2C_TENBIT");
    }
    address = static_cast<int>(asked);
    return 0;
}

namespace {

constexpr size_t TRACE_BYTES = 64;

} // namespace

ssize_t FakeI2cDev::write(int address, const void *buffer, size_t count)
{
    // An address of -1 means that no I2C_SLAVE has succeeded on this file yet.
    if (address < 0) {
        return fail(EINVAL, "write before I2C_SLAVE");
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    uint64_t t = board_->clock().now();
    char line[128];
    // The clock's nanoseconds are printed as seconds and microseconds: 1234567890 becomes
    // 1.234567. The length is the full count asked for, even when fewer bytes will move.
    snprintf(line, sizeof line, " voltmeter-1 [000] ..... %llu.%06llu: i2c_write: i2c-1 #0 a=%03x f=0000 l=%zu [",
             static_cast<unsigned long long>(t / 1000000000u),
             static_cast<unsigned long long>(t % 1000000000u / 1000u), address, count);
    std::string entry = line;
    // The kernel's %*ph shows at most 64 bytes of a message.
    for (size_t i = 0; i < count && i < TRACE_BYTES; i++) {
        snprintf(line, sizeof line, i == 0 ? "%02x" : "-%02x", bytes[i]);
        entry += line;
    }
    // Recorded before the transfer, so a write that gets no acknowledge is in the trace too.
    trace_.push_back(entry + "]");
    // With i2cShort a 6-byte write moves 5 bytes and returns 5, so the caller sees a short count
    // rather than an error.
    size_t moved = transferred(count);
    if (board_->i2cWrite(address, bytes, moved) < 0) {
        return fail(EREMOTEIO, "no acknowledge"); // as the BCM2835's bus driver says it
    }
    return static_cast<ssize_t>(moved);
}

ssize_t FakeI2cDev::read(int address, void *buffer, size_t count)
{
    if (address < 0) {
        return fail(EINVAL, "read before I2C_SLAVE");
    }
    // Only the bytes that move are requested from the board, so after a short read the last byte
    // of the buffer keeps its old content.
    size_t moved = transferred(count);
    if (board_->i2cRead(address, static_cast<uint8_t *>(buffer), moved) < 0) {
        return fail(EREMOTEIO, "no acknowledge");
    }
    return static_cast<ssize_t>(moved);
}

ssize_t FakeI2cDev::readlink(const char *path, char *buffer, size_t size) const
{
    std::string link = "../../../../bus/i2c/drivers/" + setup_.i2cAddressDriver;
    char device[64];
    // The address is padded to four hex digits: 0x27 on bus 1 gives the directory 1-0027.
    snprintf(device, sizeof device, "/sys/bus/i2c/devices/1-%04x/driver",
             static_cast<unsigned>(expanderAddress()));
    if (setup_.i2cAddressDriver.empty() || std::string(path) != device) {
        errno = ENOENT;
        return -1;
    }
    // As with the system call, the result is cut to size and has no terminating zero; the caller
    // must use the returned length.
    size_t n = std::min(size, link.size());
    memcpy(buffer, link.data(), n);
    return static_cast<ssize_t>(n);
}
