// Waits on the host's monotonic clock, for back ends that run in real time.
#ifndef PLATFORM_REALTIME_H
#define PLATFORM_REALTIME_H

#include <cstdint>

namespace platform::realtime {

uint64_t nowNs();
// Waits until CLOCK_MONOTONIC reaches deadline. The last stretch busy-waits:
// a sleep of a few microseconds takes 50 us or more (timer slack and the
// scheduler), far too long for a converter clock that must stay above 10 kHz.
void waitUntilNs(uint64_t deadline);
void sleepMs(unsigned ms);

} // namespace platform::realtime

#endif
