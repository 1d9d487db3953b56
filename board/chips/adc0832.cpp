/*
 * Turns edges on chip select, clock and data input into serial conversions. Edges go through
 * setCs, setClk and setDi, which drop repeated levels; rising() then collects the command bits,
 * and falling() samples the input and shifts the answer out through drive(). Progress lives in the
 * caller's Adc0832State, while timing breaches and finished reads are counted in Stats. Times must
 * not run backwards, since intervals are unsigned differences.
 */
#include "board/chips/adc0832.h"

#include <cmath>

namespace board {

namespace {

constexpr double VREF = 5.0;

} // namespace

Adc0832::Adc0832(Adc0832State &state, const AnalogSource *ch0, const AnalogSource *ch1,
                 Stats &stats, Adc0832Timing timing)
    : state_(state), ch0_(ch0), ch1_(ch1), stats_(stats), timing_(timing)
{
}

// Ratiometric to the supply: 1 LSB is Vref/256, transitions half-way.
uint8_t Adc0832::codeFor(double volts)
{
    // 2.5 V gives 128; 0.009 V gives 0.96 and floors to 0, while 0.01 V gives 1.01 and so code 1.
    double steps = std::floor(volts * 256.0 / VREF + 0.5);
    // Negated so that NaN, like a negative differential input, ends at 0 instead of reaching the
    // cast.
    if (!(steps > 0.0)) {
        return 0;
    }
    return steps >= 255.0 ? 255 : static_cast<uint8_t>(steps);
}

void Adc0832::connect(Signal &cs, Signal &clk, Signal &di, Signal &dout)
{
    cs_ = &cs;
    clk_ = &clk;
    di_ = &di;
    dout_ = &dout;
    cs.listen(this);
    clk.listen(this);
    di.listen(this);
}

void Adc0832::changed(const Signal &signal, uint64_t t)
{
    if (&signal == cs_) {
        // Only a driven '0' selects the chip; a floating or unknown CS counts as high.
        setCs(signal.level() != '0', t);
    } else if (&signal == clk_) {
        setClk(signal.high(), t);
    } else if (&signal == di_) {
        setDi(signal.high(), t);
    }
}

void Adc0832::drive(bool driven, bool level, uint64_t t, bool lsbPhase)
{
    if (driven && faults_ != nullptr && !faults_->outputEnabled()) {
        driven = false;
        level = false;
    }
    // A repeated level keeps the old outChangeNs, so sample() does not take an equal bit for an
    // unsettled one.
    if (driven && state_.outDriven && level == (state_.outLevel != 0)) {
        return;
    }
    state_.outPrevLevel = state_.outLevel;
    state_.outDriven = driven;
    state_.outLevel = level;
    state_.outChangeNs = t;
    state_.lsbPhase = lsbPhase;
    if (dout_ != nullptr) {
        dout_->set(driven ? (level ? '1' : '0') : 'z', t);
    }
}

void Adc0832::setCs(bool level, uint64_t t)
{
    if (level == (state_.cs != 0)) {
        return;
    }
    state_.cs = level;
    // Must come before clkPulses is cleared below: a CS pulse without any clock is not a read.
    if (level && state_.clkPulses > 0) {
        stats_.reads++;
    }
    // CS high clears every register: each conversion needs a new CS fall.
    state_.phase = level ? Idle : WaitStart;
    if (frame_ != nullptr) {
        frame_->set('1', t);
    }
    state_.falls = 0;
    state_.clkPulses = 0;
    state_.latched = 0;
    drive(false, false, t, false);
}

void Adc0832::setClk(bool level, uint64_t t)
{
    if (level == (state_.clk != 0)) {
        return;
    }
    // Tracked even while deselected, so that the first edge after CS falls is judged against the
    // true level.
    state_.clk = level;
    if (state_.cs) {
        return;
    }
    if (level) {
        rising(t);
    } else {
        falling(t);
    }
}

void Adc0832::setDi(bool level, uint64_t t)
{
    if (level == (state_.di != 0)) {
        return;
    }
    state_.di = level;
    // latched is cleared at the next clock edge, so hold is checked only while the clock is still
    // high after a command bit.
    if (state_.latched && t - state_.latchRiseNs < timing_.diHold) {
        violation();
    }
    state_.diChangeNs = t;
}

void Adc0832::rising(uint64_t t)
{
    if (state_.clkPulses > 0) {
        uint64_t period = t - state_.riseNs;
        // fallNs lies between the two rises, so this is the previous pulse's high time. With a
        // period of 10000 ns, 3000 ns high fails the 40 % limit.
        uint64_t high = state_.fallNs - state_.riseNs;
        if (period < timing_.minClockPeriod || period > timing_.maxClockPeriod ||
            high * 10 < period * 4 || high * 10 > period * 6) {
            violation();
        }
    }
    state_.riseNs = t;
    // Saturates, because a wrap to 0 would hide the read from setCs().
    state_.clkPulses = static_cast<uint8_t>(state_.clkPulses < 255 ? state_.clkPulses + 1 : 255);

    bool di = state_.di != 0;
    state_.latched = 0;
    switch (state_.phase) {
    case WaitStart: // leading zeros are ignored
        state_.latched = di;
        if (di) {
            state_.phase = WaitSgl;
        }
        break;
    case WaitSgl:
        state_.sgl = di;
        state_.latched = 1;
        state_.phase = WaitOdd;
        break;
    case WaitOdd:
        state_.odd = di;
        state_.latched = 1;
        state_.phase = Output;
        // The falling edge of this same pulse must find 0, which makes it the sampling edge.
        state_.falls = 0;
        stats_.conversions++;
        if (started_ != nullptr) {
            started_->pulse(t);
        }
        break;
    default:
        break;
    }
    if (state_.latched) {
        state_.latchRiseNs = t;
        if (t - state_.diChangeNs < timing_.diSetup) {
            violation();
        }
    }
}

void Adc0832::falling(uint64_t t)
{
    state_.fallNs = t;
    state_.latched = 0;
    bool drooped = t - state_.riseNs > timing_.maxClockHigh;
    if (drooped) {
        violation();
    }
    if (state_.phase != Output) {
        return;
    }
    int f = state_.falls;
    if (drooped && f >= 1 && f <= 8) {
        // The clock stood still too long: the held sample sagged, and the
        // bits still to be decided come out low.
        stats_.droops++;
        // With f = 3 the mask is 0x3F: B7 and B6 are already out and stay, B5..B0 are cleared.
        state_.code = static_cast<uint8_t>(state_.code & ~((1u << (9 - f)) - 1));
    }
    // Stops at 255, since a wrap to 0 would sample the input again.
    if (state_.falls < 255) {
        state_.falls++;
    }
    if (frame_ != nullptr && (f == 1 || f == 9)) {
        frame_->set(f == 1 ? '0' : '1', t); // B7 comes out; the first copy is done
    }
    if (f == 0) {
        // The multiplexer has settled: sample and hold the selected input.
        double plus = state_.odd ? ch1_->at(t) : ch0_->at(t);
        // Differential mode subtracts the other channel: ODD set gives ch1 - ch0, clear gives ch0
        // - ch1.
        double minus = state_.sgl ? 0.0 : (state_.odd ? ch0_->at(t) : ch1_->at(t));
        state_.code = codeFor(plus - minus);
        state_.sampled = state_.code;
        drive(true, false, t, false); // the leading 0
    } else if (f <= 8) {
        bool level = (state_.code >> (8 - f)) & 1; // B7 .. B0
        drive(true, faults_ != nullptr ? faults_->outputBit(f, level) : level, t, false);
    } else if (f <= 15) {
        // f = 9 shifts by 1 for B1, f = 15 by 7 for B7.
        bool level = (state_.code >> (f - 8)) & 1; // B1 .. B7
        drive(true, faults_ != nullptr ? faults_->outputBit(f, level) : level, t, true);
    } else {
        drive(true, false, t, false);
    }
}

bool Adc0832::sample(uint64_t t)
{
    if (!state_.outDriven) {
        return false;
    }
    uint64_t valid = state_.lsbPhase ? timing_.lsbValid : timing_.msbValid;
    // An MSB-first bit changed at 1000 ns and sampled at 2000 ns is 500 ns too early, so the host
    // gets the level before it.
    if (t - state_.outChangeNs < valid) {
        violation();
        return state_.outPrevLevel != 0;
    }
    return state_.outLevel != 0;
}

} // namespace board
