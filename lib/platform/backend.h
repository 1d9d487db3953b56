// The seam between the platform layer and what stands behind the pins: the
// simulated board on a PC (backends/sim), or the Linux kernel's GPIO and I2C
// interfaces (backends/linux). A build links exactly one back end, which
// defines these functions; tests may link one of their own.
#ifndef PLATFORM_BACKEND_H
#define PLATFORM_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cause.h"

namespace platform::backend {

// Makes the on-board pins usable.
Cause setup();
// Whether an on-board pin of this number exists (wiringPi numbering).
bool hasPin(int pin);
Cause pinMode(int pin, int mode);
Cause digitalWrite(int pin, int value);
Cause digitalRead(int pin, int *level);
// The pin's pull resistor: PUD_OFF, PUD_DOWN or PUD_UP.
Cause pullUpDnControl(int pin, int pud);
// Takes the pin for this process now, leaving its direction, level and pull
// resistor as they are: a pin that another process holds fails here
// (Fault::GpioLineBusy), not at its first use.
Cause claim(int pin);

// One I2C transaction with the target at a 7-bit address: START, address,
// the bytes, STOP. Fault::I2cNoAnswer when nothing acknowledges.
Cause i2cWrite(int address, const uint8_t *data, size_t count);
Cause i2cRead(int address, uint8_t *data, size_t count);

// For a check of the wiring: what setup() found for the header ("/dev/gpiochip0,
// labelled pinctrl-bcm2711"), the bus as messages name it, and the bus
// opened as the first transaction would open it.
std::string gpioName();
std::string i2cName();
Cause i2cOpen();

// Monotonic time in nanoseconds.
uint64_t nowNs();
// A wait inside a driver (strobe widths, execution times).
void waitNs(uint64_t ns);
// The program's own delay() and delayMicroseconds().
void delayMs(unsigned ms);
void delayUs(unsigned us);

// Forgets everything the back end holds, as at process start (the files it
// opened are left to the kernel): platform::reset() calls it.
void reset();

} // namespace platform::backend

namespace platform {

// Waits until the monotonic time reaches deadline (a no-op when it has).
void waitUntilNs(uint64_t deadline);

} // namespace platform

#endif
