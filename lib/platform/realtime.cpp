/*
 * Reads CLOCK_MONOTONIC in nanoseconds and sleeps to absolute times on it, so a sleep cut short by
 * a signal resumes towards the same end.
 */
#include "platform/realtime.h"

#include <cerrno>
#include <ctime>

namespace platform::realtime {

namespace {

// Below this remaining time the wait spins instead of sleeping.
constexpr uint64_t SPIN_NS = 200 * 1000;

timespec toTimespec(uint64_t ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000u);
    ts.tv_nsec = static_cast<long>(ns % 1000000000u);
    return ts;
}

} // namespace

uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void waitUntilNs(uint64_t deadline)
{
    uint64_t now = nowNs();
    // With 1 ms left this sleeps about 900 us and spins the last 100; with 200 us or less it only
    // spins, and a past deadline returns at once.
    if (now + SPIN_NS < deadline) {
        timespec until = toTimespec(deadline - SPIN_NS / 2);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    while (nowNs() < deadline) {
    }
}

void sleepMs(unsigned ms)
{
    timespec until = toTimespec(nowNs() + static_cast<uint64_t>(ms) * 1000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace platform::realtime
