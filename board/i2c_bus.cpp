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

void I2cBus::wireStart(uint64_t t)
{
    if (!scl.heard() && !sda.heard()) {
        return; // only a trace hears the wires
    }
    scl.set('1', t);
    sda.set('1', t);
    sda.set('0', t + SCL_PERIOD_NS / 2); // SDA falls while SCL is high
    scl.set('0', t + SCL_PERIOD_NS);
}

// Each bit: SDA changes in the low half, SCL is high in the second half.
void I2cBus::wireByte(uint8_t byte, bool acked, uint64_t t)
{
    if (!scl.heard() && !sda.heard()) {
        return; // only a trace hears the wires
    }
    for (unsigned bit = 0; bit < CLOCKS_PER_BYTE; bit++) {
        bool level = bit < 8 ? ((byte >> (7 - bit)) & 1) != 0 : !acked;
        uint64_t start = t + bit * SCL_PERIOD_NS;
        sda.set(level, start + SCL_PERIOD_NS / 4);
        scl.set('1', start + SCL_PERIOD_NS / 2);
        scl.set('0', start + SCL_PERIOD_NS);
    }
}

void I2cBus::wireStop(uint64_t t)
{
    if (!scl.heard() && !sda.heard()) {
        return; // only a trace hears the wires
    }
    sda.set('0', t + SCL_PERIOD_NS / 4);
    scl.set('1', t + SCL_PERIOD_NS / 2);
    sda.set('1', t + SCL_PERIOD_NS); // SDA rises while SCL is high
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
    uint64_t began = clock_.now();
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
    wireStart(began);
    wireByte(static_cast<uint8_t>(address << 1 | (read ? 1 : 0)), target != nullptr,
             began + SCL_PERIOD_NS);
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
    wireStop(clock_.now());
    clocks(1);
    stopNs_ = clock_.now();
    if (target != nullptr) {
        target->stop(clock_.now());
    }
    clock_.spend(BUS_FREE_NS);
}

int I2cBus::write(int address, const uint8_t *data, size_t count)
{
    return transfer(address, false, nullptr, data, count);
}

int I2cBus::read(int address, uint8_t *data, size_t count)
{
    return transfer(address, true, data, nullptr, count);
}

int I2cBus::transfer(int address, bool read, uint8_t *in, const uint8_t *out, size_t count)
{
    uint64_t t = clock_.now();
    nak.set('0', t);
    for (int bit = 0; bit < 7; bit++) {
        this->address[bit].set(((address >> (6 - bit)) & 1) != 0, t);
    }
    busy.set('1', t);
    int result = 0;
    if (I2cTarget *target = open(address, read)) {
        size_t done = 0;
        for (; done < count; done++) {
            uint64_t began = clock_.now();
            clocks(CLOCKS_PER_BYTE);
            if (read) {
                in[done] = target->read(clock_.now());
                // The host acknowledges every byte but the last.
                wireByte(in[done], done + 1 < count, began);
                continue;
            }
            wireByte(out[done], true, began);
            if (!target->write(out[done], clock_.now())) {
                stats_.i2cNaks++;
                result = -ENXIO;
                done++;
                break;
            }
        }
        close(target, done);
    } else {
        result = -ENXIO;
    }
    // At STOP, before the bus free time: back-to-back transactions show as
    // two pulses.
    busy.set('0', stopNs_);
    nak.set(result < 0, stopNs_);
    return result;
}

} // namespace board
