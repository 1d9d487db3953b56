// ADC0832 model: an 8-bit serial converter with two inputs, driven by chip
// select, clock and a data input, answering on its data output.
//
// CS falling starts a conversion; the first 1 on DI at a rising CLK edge is
// the start bit, then SGL/DIF and ODD/SIGN. At the falling edge of the pulse
// that carried ODD/SIGN, DO leaves high impedance with a leading 0; the next
// eight falling edges put out B7..B0, the seven after them B1..B7 (B0 is
// shared), and then DO stays low until CS rises, which clears everything.
#ifndef BOARD_ADC0832_H
#define BOARD_ADC0832_H

#include <cstdint>

#include "board/chips/analog_source.h"
#include "board/signals.h"
#include "board/clock.h"
#include "board/stats.h"

namespace board {

struct Adc0832State {
    uint8_t cs = 1, clk = 0, di = 0;
    uint8_t phase = 0; // Adc0832::Phase
    uint8_t sgl = 0, odd = 0;
    uint8_t code = 0;  // the held conversion result
    uint8_t sampled = 0; // what the input gave when it was sampled, before any droop
    uint8_t falls = 0; // falling edges since ODD/SIGN was latched
    uint8_t outDriven = 0, outLevel = 0, outPrevLevel = 0;
    uint8_t clkPulses = 0;
    uint64_t riseNs = 0, fallNs = 0, diChangeNs = 0, latchRiseNs = 0, outChangeNs = 0;
    uint8_t latched = 0;   // a command bit was taken at the last rising edge
    uint8_t lsbPhase = 0;  // the output change at outChangeNs was a second-copy bit
};

// Data-sheet limits the model checks, in nanoseconds.
struct Adc0832Timing {
    uint64_t minClockPeriod = 2500;    // 400 kHz
    uint64_t maxClockPeriod = 100000;  // 10 kHz
    // The data sheet's 10 kHz minimum clock at 40 to 60 % duty: the held
    // sample droops when the clock stands high longer than this.
    uint64_t maxClockHigh = 60000;
    uint64_t diSetup = 250;
    uint64_t diHold = 90;
    uint64_t msbValid = 1500;          // DO valid after a falling edge, MSB-first bits
    uint64_t lsbValid = 600;           // ... LSB-first bits
};

// Where faults on the converter's output are injected: every bit it puts
// out passes through here. index counts the bits of one answer: 1..8 are
// B7..B0, 9..15 the second copy's B1..B7.
class Adc0832Faults {
public:
    virtual ~Adc0832Faults() = default;
    virtual bool outputBit(int index, bool level) = 0;
    // False when the output never leaves high impedance (a converter without
    // power, or one that never saw its command).
    virtual bool outputEnabled() { return true; }
};

class Adc0832 : private SignalListener {
public:
    enum Phase : uint8_t { Idle, WaitStart, WaitSgl, WaitOdd, Output };

    Adc0832(Adc0832State &state, const AnalogSource *ch0, const AnalogSource *ch1, Stats &stats,
            Adc0832Timing timing = {});

    // Hooks the converter onto the board's wires: it follows CS, CLK and DI,
    // and drives DO ('z' while it is high impedance).
    void connect(Signal &cs, Signal &clk, Signal &di, Signal &dout);
    // A signal for traces only: low while the MSB-first copy is put out, so
    // that a logic analyser's SPI decoder, taking it as chip select, reads
    // the code as one word.
    void markAnswer(Signal &frame) { frame_ = &frame; }
    // A pulse signal, pulsed as a conversion begins: at the rising edge that
    // takes ODD/SIGN, the command complete. The board, the faults and the
    // trace hear it.
    void announceConversions(Signal &started) { started_ = &started; }

    void setCs(bool level, uint64_t t);
    void setClk(bool level, uint64_t t);
    void setDi(bool level, uint64_t t);

    bool outputDriven() const { return state_.outDriven != 0; }
    bool outputLevel() const { return state_.outLevel != 0; }
    // The host samples DO at t; false when the bit is not yet valid there.

    // The level a sample at t finds: the bit before the last change when the
    // new one is not yet valid (which counts as a timing violation).
    bool sample(uint64_t t);

    void setFaults(Adc0832Faults *faults) { faults_ = faults; }

    static uint8_t codeFor(double volts);

private:
    void rising(uint64_t t);
    void falling(uint64_t t);
    void drive(bool driven, bool level, uint64_t t, bool lsbPhase);
    void violation() { stats_.adcTimingViolations++; }
    void changed(const Signal &signal, uint64_t t) override;

    Adc0832State &state_;
    const AnalogSource *ch0_;
    const AnalogSource *ch1_;
    Stats &stats_;
    Adc0832Timing timing_;
    Adc0832Faults *faults_ = nullptr;
    const Signal *cs_ = nullptr;
    const Signal *clk_ = nullptr;
    const Signal *di_ = nullptr;
    Signal *dout_ = nullptr;
    Signal *frame_ = nullptr;
    Signal *started_ = nullptr;
};

} // namespace board

#endif
