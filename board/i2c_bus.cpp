#include "board/i2c_bus.h"

#include <cerrno>

namespace board {

namespace {

constexpr uint64_t SCL_PERIOD_NS = 1000000000ull / I2cBus::SCL_HZ;
constexpr unsigned CLOCKS_PER_BYTE = 9; // eight bits and the ACK

} // namespace

void I2cBus::attach(int address, I2cTarget *target)
{
    if (count_ < MAX_TARGETS) {
        addresses_[count_] = address;
        targets_[count_] = target;
        count_++;
    }
}

void I2cBus::clocks(unsigned n)
{
    stats_.i2cWireNs += n * SCL_PERIOD_NS;
    clock_.spend(n * SCL_PERIOD_NS);
}

// START and the address byte.
I2cTarget *I2cBus::open(int address, bool read)
{
    stats_.i2cTransactions++;
    clocks(1 + CLOCKS_PER_BYTE);
    I2cTarget *target = nullptr;
    for (int i = 0; i < count_; i++) {
        if (addresses_[i] == address) {
            target = targets_[i];
        }
    }
    if (faults_ != nullptr && faults_->fails(address)) {
        target = nullptr;
    }
    if (target != nullptr && !target->start(read, clock_.now())) {
        target = nullptr;
    }
    if (target == nullptr) {
        stats_.i2cNaks++;
        close(nullptr, 0);
    }
    return target;
}

// STOP, then the bus free time before anyone may start again.
void I2cBus::close(I2cTarget *target, size_t count)
{
    stats_.i2cBytes += count;
    clocks(1);
    if (target != nullptr) {
        target->stop(clock_.now());
    }
    clock_.spend(BUS_FREE_NS);
}

int I2cBus::write(int address, const uint8_t *data, size_t count)
{
    I2cTarget *target = open(address, false);
    if (target == nullptr) {
        return -ENXIO;
    }
    for (size_t i = 0; i < count; i++) {
        clocks(CLOCKS_PER_BYTE);
        if (!target->write(data[i], clock_.now())) {
            stats_.i2cNaks++;
            close(target, i + 1);
            return -ENXIO;
        }
    }
    close(target, count);
    return 0;
}

int I2cBus::read(int address, uint8_t *data, size_t count)
{
    I2cTarget *target = open(address, true);
    if (target == nullptr) {
        return -ENXIO;
    }
    for (size_t i = 0; i < count; i++) {
        clocks(CLOCKS_PER_BYTE);
        data[i] = target->read(clock_.now());
    }
    close(target, count);
    return 0;
}

} // namespace board
