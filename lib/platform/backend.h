// The seam between the library layer and what stands behind the pins: the
// simulated board on a PC, or a platform's own GPIO and I2C interfaces.
#ifndef PLATFORM_BACKEND_H
#define PLATFORM_BACKEND_H

#include <cstddef>
#include <cstdint>

namespace platform {

class Backend {
public:
    virtual ~Backend() = default;

    // Makes the on-board pins usable. 0, or a negative errno value.
    virtual int setup() = 0;
    // Whether an on-board pin of this number exists (wiringPi numbering).
    virtual bool hasPin(int pin) const = 0;
    virtual void pinMode(int pin, int mode) = 0;
    virtual void digitalWrite(int pin, int value) = 0;
    virtual int digitalRead(int pin) = 0;

    // One I2C transaction with the target at a 7-bit address: START,
    // address, the bytes, STOP. 0, or a negative errno value (-ENXIO when
    // nothing acknowledges, -EIO for any other failed transfer).
    virtual int i2cWrite(int address, const uint8_t *data, size_t count) = 0;
    virtual int i2cRead(int address, uint8_t *data, size_t count) = 0;

    // Monotonic time in nanoseconds.
    virtual uint64_t nowNs() = 0;
    // A wait inside a driver (strobe widths, execution times).
    virtual void waitNs(uint64_t ns) = 0;
    // The program's own delay() and delayMicroseconds().
    virtual void delayMs(unsigned ms) = 0;
    virtual void delayUs(unsigned us) = 0;
};

// The back end this build links.
Backend &backend();

// Waits until the monotonic time reaches deadline (a no-op when it has).
void waitUntilNs(uint64_t deadline);

} // namespace platform

#endif
