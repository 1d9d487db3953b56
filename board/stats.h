// What the board counts while a program runs on it.
#ifndef BOARD_STATS_H
#define BOARD_STATS_H

#include <cstdint>

namespace board {

struct Stats {
    uint64_t reads;                 // chip-select cycles in which the host clocked the converter
    uint64_t conversions;           // commands the converter accepted
    uint64_t adcTimingViolations;   // converter clock, set-up, hold and output-valid rules broken
    uint64_t lcdTimingViolations;   // display bus timing broken (set-up before E, E width)
    uint64_t busyViolations;        // bytes sent to the display while it was busy
    uint64_t contentionNs;          // host and converter (or a stuck line) both driving the data line
    uint64_t conflictNs;            // ... at different levels
    uint64_t floatingReads;         // reads of the data line with nothing driving it and no
                                    // pull resistor: the level read is unpredictable
    uint64_t i2cTransactions;
    uint64_t i2cBytes;              // data bytes, address bytes not counted
    uint64_t i2cNaks;               // transactions nobody acknowledged
    uint64_t i2cWireNs;             // SCL time at 100 kHz: (11 + 9 n) clocks a transaction
    // Faults injected.
    uint64_t bitFlips;              // converter output bits flipped
    uint64_t b0Flips;               // ... of them B0, which both copies share
    uint64_t droops;                // conversions whose sample sagged (clock held high too long)
    uint64_t displayPowerCycles;
    uint64_t displayGlitches;
    uint64_t injectedNaks;
};

} // namespace board

#endif
