// An I2C bus at transaction level: it finds the target by its 7-bit address
// (nothing there: no acknowledge) and spends each transaction's wire time on
// the board clock, byte by byte, so that a target sees its bytes at the time
// their ACK clock would come.
#ifndef BOARD_I2C_BUS_H
#define BOARD_I2C_BUS_H

#include <cstddef>
#include <cstdint>

#include "board/clock.h"
#include "board/signals.h"
#include "board/stats.h"

namespace board {

class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    // Address byte with the direction bit; false: no acknowledge.
    virtual bool start(bool read, uint64_t t) = 0;
    // One data byte from the host; false: no acknowledge.
    virtual bool write(uint8_t byte, uint64_t t) = 0;
    virtual uint8_t read(uint64_t t) = 0;
    virtual void stop(uint64_t t) = 0;
};

// Decides, before each transaction, whether the bus fails it: the place
// where faults on the wire are injected.
class I2cFaults {
public:
    virtual ~I2cFaults() = default;
    virtual bool fails(int address) = 0;
};

class I2cBus {
public:
    static constexpr uint64_t SCL_HZ = 100000;
    static constexpr uint64_t BUS_FREE_NS = 4700; // between a STOP and the next START

    I2cBus(Clock &clock, Stats &stats) : clock_(clock), stats_(stats) {}

    void attach(int address, I2cTarget *target);

    // Wires for a trace: a transaction in progress, its acknowledge, and
    // its 7-bit address, A6 first.
    // The wires themselves at bit level, as a logic analyser sees them.
    Signal scl{"i2c", "SCL"};
    Signal sda{"i2c", "SDA"};
    Signal busy{"i2c", "busy"};
    Signal nak{"i2c", "nak"};
    Signal address[7] = {{"i2c", "A6"}, {"i2c", "A5"}, {"i2c", "A4"}, {"i2c", "A3"},
                         {"i2c", "A2"}, {"i2c", "A1"}, {"i2c", "A0"}};
    void setFaults(I2cFaults *faults) { faults_ = faults; }

    // 0, or -ENXIO when nothing acknowledges (address or a data byte).
    int write(int address, const uint8_t *data, size_t count);
    int read(int address, uint8_t *data, size_t count);

private:
    int transfer(int address, bool read, uint8_t *in, const uint8_t *out, size_t count);
    I2cTarget *open(int address, bool read);
    void clocks(unsigned n);
    // SCL and SDA for START, one byte and its acknowledge, and STOP, from
    // time t on: drawn once the bus has spent that time, before anything
    // later happens on the board.
    void wireStart(uint64_t t);
    void wireByte(uint8_t byte, bool acked, uint64_t t);
    void wireStop(uint64_t t);
    void close(I2cTarget *target, size_t count);

    Clock &clock_;
    Stats &stats_;
    I2cFaults *faults_ = nullptr;
    static constexpr int MAX_TARGETS = 8;
    int addresses_[MAX_TARGETS] = {};
    I2cTarget *targets_[MAX_TARGETS] = {};
    int count_ = 0;
    uint64_t stopNs_ = 0; // when the last transaction's STOP ended
};

} // namespace board

#endif
