/*
 * Stands in for the pins and the clock: pin and delay calls are appended to one shared Recording,
 * and time is a counter that moves only when a call or wait adds to it. I2C transfers go
 * unrecorded and fail with I2cNoAnswer.
 */
#include "recording_backend.h"

#include <cerrno>

#include "platform/backend.h"

Recording &recording()
{
    static Recording r;
    return r;
}

namespace {

// Kept outside Recording, so assigning a fresh Recording does not rewind it; compare differences,
// not absolute times.
uint64_t now;

void record(const char *name, int pin, int value)
{
    Recording &r = recording();
    r.calls.push_back(Call{name, pin, value});
    now += r.callNs;
    // The call is already pushed, so the size is at least 1 and a stallAfter of 0 never matches.
    if (r.calls.size() == r.stallAfter) {
        now += r.stallNs;
    }
}

platform::Cause noAnswer(int address)
{
    platform::Cause cause;
    cause.fault = platform::Fault::I2cNoAnswer;
    cause.number = address;
    cause.where = "a bus with nothing on it";
    return cause;
}

} // namespace

// A back end that records every call made through the layer.
namespace platform::backend {

Cause setup()
{
    return OK;
}

bool hasPin(int pin)
{
    return pin >= 0 && pin < 32;
}

Cause pinMode(int pin, int mode)
{
    record("pinMode", pin, mode);
    return OK;
}

Cause digitalWrite(int pin, int value)
{
    record("digitalWrite", pin, value);
    Recording &r = recording();
    if (r.onWrite != nullptr) {
        // The time passed includes this write's own callNs and any stall: with callNs 100, a first
        // write at 0 reports 100.
        r.onWrite(r.writeContext, pin, value, now);
    }
    return OK;
}

Cause digitalRead(int pin, int *level)
{
    Recording &r = recording();
    *level = r.nextRead < r.reads.size() ? r.reads[r.nextRead++] : 0;
    record("digitalRead", pin, *level);
    return OK;
}

Cause claim(int)
{
    return OK;
}

Cause pullUpDnControl(int pin, int pud)
{
    record("pullUpDnControl", pin, pud);
    return OK;
}

std::string gpioName()
{
    return "a recording";
}

std::string i2cName()
{
    return "a bus with nothing on it";
}

Cause i2cOpen()
{
    return OK;
}

Cause i2cWrite(int address, const uint8_t *, size_t)
{
    return noAnswer(address);
}

Cause i2cRead(int address, uint8_t *, size_t)
{
    return noAnswer(address);
}

uint64_t nowNs()
{
    return now;
}

void waitNs(uint64_t ns)
{
    now += ns;
}

void delayMs(unsigned ms)
{
    record("delay", -1, static_cast<int>(ms));
    if (recording().delaysPass) {
        // The ull suffix keeps the product in 64 bits: 5000 ms is 5,000,000,000 ns, past 32 bits.
        now += ms * 1000000ull;
    }
}

void delayUs(unsigned us)
{
    record("delayMicroseconds", -1, static_cast<int>(us));
    now += us * 1000ull;
}

void reset() {}

} // namespace platform::backend
