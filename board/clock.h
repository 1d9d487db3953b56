// Device time of the simulated board, in nanoseconds. Virtual time moves only
// when the board spends it (a call's cost, a wait, bytes on the bus) and takes
// no wall time; real time follows the host's monotonic clock.
#ifndef BOARD_CLOCK_H
#define BOARD_CLOCK_H

#include <cstdint>

namespace board {

enum class ClockKind { Virtual, Real };

class Clock {
public:
    // now lives in the board state, so that device time goes on from one run
    // to the next as it does for a board that stays powered.
    Clock(ClockKind kind, uint64_t &now);

    ClockKind kind() const { return kind_; }
    uint64_t now() { return kind_ == ClockKind::Virtual ? now_ : realNow(); }
    // Lets ns of device time pass: virtual time jumps, real time is waited.
    void spend(uint64_t ns)
    {
        if (kind_ == ClockKind::Virtual) {
            now_ += ns;
        } else {
            waitFor(ns);
        }
    }
    // Real time: waits (spinning) until device time ns; virtual time: no-op
    // if that time has passed, else jumps there.
    void waitUntil(uint64_t ns);
    // Like spend, for long waits: real time sleeps instead of spinning.
    void sleep(uint64_t ns);

private:
    uint64_t realNow();
    void waitFor(uint64_t ns);

    ClockKind kind_;
    uint64_t &now_;
    uint64_t hostStart_ = 0;
    uint64_t deviceStart_ = 0;
};

} // namespace board

#endif
