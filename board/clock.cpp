/*
 * Keeps device time, either advanced by explicit spending or derived from the host clock's
 * progress since construction.
 */
#include "board/clock.h"

#include "platform/realtime.h"

namespace board {

Clock::Clock(ClockKind kind, uint64_t &now) : kind_(kind), now_(now)
{
    if (kind_ == ClockKind::Real) {
        hostStart_ = platform::realtime::nowNs();
        deviceStart_ = now_;
    }
}

uint64_t Clock::realNow()
{
    now_ = deviceStart_ + (platform::realtime::nowNs() - hostStart_);
    return now_;
}

void Clock::waitFor(uint64_t ns)
{
    // Converts the device deadline back to host time, reversing the offsets in realNow().
    platform::realtime::waitUntilNs(hostStart_ + (realNow() - deviceStart_) + ns);
    realNow();
}

void Clock::waitUntil(uint64_t ns)
{
    uint64_t t = now();
    if (ns > t) {
        spend(ns - t);
    }
}

void Clock::sleep(uint64_t ns)
{
    if (kind_ == ClockKind::Virtual || ns < 1000 * 1000) {
        spend(ns);
        return;
    }
    // 2500000 ns sleeps 2 ms, then spends the other 500000.
    platform::realtime::sleepMs(static_cast<unsigned>(ns / 1000000));
    spend(ns % 1000000);
}

} // namespace board
