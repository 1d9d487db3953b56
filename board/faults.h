// Faults the board injects, as a thin layer on the wires and the bus:
// the converter's data line and output bits, bus acknowledges, the display
// module's power and the controller's nibble phase, the host thread's time.
// Scheduled faults come at a conversion of this run (1 is the first). The
// layer knows the parts it acts on and nothing of the board around them.
#ifndef BOARD_FAULTS_H
#define BOARD_FAULTS_H

#include <cstdint>
#include <vector>

#include "board/chips/adc0832.h"
#include "board/clock.h"
#include "board/i2c_bus.h"
#include "board/signals.h"
#include "board/stats.h"

namespace board {

class Backpack;

enum class FaultKind {
    BadRead,     // the second copy's B7 flipped: the copies disagree
    PauseInRead, // the host stalls amount us with the clock high, mid-read
    PowerCycle,  // the display module loses power for amount ms
    Glitch,      // the controller loses its nibble phase; one cell changes
    NakBurst,    // the next amount transactions are not acknowledged
    Kill,        // the program is killed (SIGKILL) in the middle of the read
};
constexpr int FAULT_KINDS = 6;

// Each kind's one name, the command line's (voltmeter-board run --fault),
// also in the encoded configuration and in the soak's figures.
constexpr const char *FAULT_NAMES[FAULT_KINDS] = {"bad-read",      "pause-in-read",
                                                  "display-power-cycle", "display-glitch",
                                                  "nak-burst",     "kill-in-read"};
constexpr const char *faultName(FaultKind kind)
{
    return FAULT_NAMES[static_cast<int>(kind)];
}

struct FaultEvent {
    FaultKind kind;
    uint64_t conversion;
    uint64_t amount;
};

struct FaultPlan {
    std::vector<FaultEvent> events;
    double bitErrorRate = 0; // each converter output bit flipped with this probability
    uint64_t bitErrorSeed = 1;
    bool stuckLow = false;   // the converter's data line is stuck low
    bool stuckHigh = false;  // ... stuck high
    bool converterOff = false; // the converter never drives its output: the line floats
    int openJoint = -1;        // a backpack port bit, D4 to D7, not joined to the display
    bool jointToGround = false; // ... but bridged to ground
};

class FaultInjector : public Adc0832Faults, public I2cFaults, private SignalListener {
public:
    // The parts the faults act on: the clock (a stalled host), the counters,
    // the display module (its power), the converter's select and clock.
    FaultInjector(const FaultPlan &plan, Clock &clock, Stats &stats, Backpack &backpack,
                  Signal &cs, Signal &clk, Signal &conversion);
    // Starts listening to the converter's select and clock: after the
    // converter itself, so that a conversion has begun when its edge is heard.
    void listen();

    // Schedules one more fault (after start-up too: soak tests). Faults
    // whose conversion has passed are dropped, so that a long run keeps a
    // handful and allocates nothing once the room is there.
    void add(const FaultEvent &event);

    // Conversions the converter accepted in this run.
    // Whether the program is to be killed now (a read is half-way through).
    bool killDue() const { return killDue_; }
    bool dataLineStuck() const { return plan_.stuckLow || plan_.stuckHigh; }
    // The level that a stuck data line leaves of what is driven onto it.
    bool dataLine(bool driven) const
    {
        return plan_.stuckLow ? false : plan_.stuckHigh ? true : driven;
    }

    bool outputBit(int index, bool level) override;
    bool outputEnabled() override { return !plan_.converterOff; }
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
    void changed(const Signal &signal, uint64_t t) override;
    void conversionStarted(uint64_t t);
    bool random(double p);

    FaultPlan plan_;
    Clock &clock_;
    Stats &stats_;
    Backpack &backpack_;
    Signal &cs_;
    Signal &clk_;
    Signal &conversion_;
    uint64_t rng_;
    uint64_t conversions_ = 0;
    int pulses_ = 0; // rising clock edges since CS fell
    int falls_ = 0;  // falling edges since the command was accepted
    bool flipSecondB7_ = false;
    uint8_t firstCopyFlips_ = 0;  // bit b set: Bb of the MSB-first copy flipped
    uint8_t secondCopyFlips_ = 0; // ... of the LSB-first copy
    uint64_t pauseUs_ = 0;
    bool kill_ = false;
    bool killDue_ = false;
    bool displayOff_ = false;
    uint64_t powerBackNs_ = 0;
    uint64_t powerReturnedNs_ = 0;
    uint64_t naksLeft_ = 0;
};

} // namespace board

#endif
