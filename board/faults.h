// Faults the board injects, as a thin layer between the models and the
// wires: converter output bits, bus acknowledges, the display module's
// power, the controller's nibble phase, the host thread's time. Each is
// scheduled at a conversion of this run (1 is the first).
#ifndef BOARD_FAULTS_H
#define BOARD_FAULTS_H

#include <cstdint>
#include <vector>

#include "board/chips/adc0832.h"
#include "board/i2c_bus.h"

namespace board {

enum class FaultKind {
    BadRead,     // the second copy's B7 flipped: the copies disagree
    Pause,       // the host stalls amount us with the clock high, mid-read
    PowerCycle,  // the display module loses power for amount ms
    Glitch,      // the controller loses its nibble phase; one cell changes
    NakBurst,    // the next amount transactions are not acknowledged
    Kill,        // the program is killed (SIGKILL) in the middle of the read
};

struct FaultEvent {
    FaultKind kind;
    uint64_t conversion;
    uint64_t amount;
};

struct FaultPlan {
    std::vector<FaultEvent> events;
    double bitErrorRate = 0; // each converter output bit flipped with this probability
    uint64_t bitErrorSeed = 1;
};

class Board;

class FaultInjector : public Adc0832Faults, public I2cFaults {
public:
    FaultInjector(Board &board, const FaultPlan &plan);

    // Schedules one more fault (after start-up too: soak tests). Faults
    // whose conversion has passed are dropped, so that a long run keeps a
    // handful and allocates nothing once the room is there.
    void add(const FaultEvent &event);

    // The converter accepted a command: conversion k of this run begins.
    void conversionStarted(uint64_t k, uint64_t t);
    // The clock rose or fell during conversion k's answer (falls so far).
    void clockEdge(bool rising, int pulses, int falls);

    bool outputBit(int index, bool level) override;
    bool fails(int address) override;

    // Bits of the last conversion's code that the comparison of the two
    // copies cannot catch: a flipped B0 (put out once, sampled by both) and a
    // bit flipped in both copies.
    uint8_t uncaughtFlips() const
    {
        return static_cast<uint8_t>((firstCopyFlips_ & secondCopyFlips_) | (firstCopyFlips_ & 1));
    }

    // The display module's power came back at this device time (0: never).
    uint64_t powerReturnedNs() const { return powerReturnedNs_; }

private:
    bool random(double p);

    Board &board_;
    FaultPlan plan_;
    uint64_t rng_;
    bool flipSecondB7_ = false;
    uint8_t firstCopyFlips_ = 0;  // bit b set: Bb of the MSB-first copy flipped
    uint8_t secondCopyFlips_ = 0; // ... of the LSB-first copy
    uint64_t pauseUs_ = 0;
    bool kill_ = false;
    bool displayOff_ = false;
    uint64_t powerBackNs_ = 0;
    uint64_t powerReturnedNs_ = 0;
    uint64_t naksLeft_ = 0;
};

} // namespace board

#endif
