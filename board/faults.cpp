#include "board/faults.h"

#include <algorithm>

#include "board/backpack.h"

namespace board {

namespace {

// Mid-read: the clock's 8th rising edge, in the first copy (CLK high).
constexpr int PAUSE_AT_PULSE = 8;
// Killed after the 5th falling edge of the answer: chip select low, the
// converter half-way through its first copy.
constexpr int KILL_AT_FALL = 5;
// The converter's output bits of one answer (Adc0832Faults): 1..8 are
// B7..B0 of the first copy, 9..15 B1..B7 of the second.
constexpr int LAST_OF_FIRST_COPY = 8;
constexpr int SECOND_COPY_B7 = 15;

} // namespace

FaultInjector::FaultInjector(const FaultPlan &plan, Clock &clock, Stats &stats, Backpack &backpack,
                             Signal &cs, Signal &clk, Signal &conversion)
    : plan_(plan), clock_(clock), stats_(stats), backpack_(backpack), cs_(cs), clk_(clk),
      conversion_(conversion), rng_(plan.bitErrorSeed * 0x9E3779B97F4A7C15ull + 1)
{
    plan_.events.reserve(plan_.events.size() + 16);
}

void FaultInjector::listen()
{
    cs_.listen(this);
    clk_.listen(this);
    conversion_.listen(this);
}

void FaultInjector::add(const FaultEvent &event)
{
    uint64_t now = conversions_;
    std::vector<FaultEvent> &events = plan_.events;
    events.erase(std::remove_if(events.begin(), events.end(),
                                [now](const FaultEvent &e) { return e.conversion <= now; }),
                 events.end());
    events.push_back(event);
}

bool FaultInjector::random(double p)
{
    // xorshift64*: reproducible from the seed, cheap enough for every bit.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    uint64_t r = rng_ * 0x2545F4914F6CDD1Dull;
    return static_cast<double>(r >> 11) * (1.0 / 9007199254740992.0) < p;
}

void FaultInjector::conversionStarted(uint64_t t)
{
    uint64_t k = ++conversions_;
    falls_ = 0;
    flipSecondB7_ = false;
    firstCopyFlips_ = 0;
    secondCopyFlips_ = 0;
    for (const FaultEvent &e : plan_.events) {
        if (e.conversion != k) {
            continue;
        }
        switch (e.kind) {
        case FaultKind::BadRead:
            flipSecondB7_ = true;
            break;
        case FaultKind::PauseInRead:
            pauseUs_ = e.amount;
            break;
        case FaultKind::PowerCycle:
            // Without power the module shows nothing; it comes back in its
            // power-on state, so the models take that state at once.
            displayOff_ = true;
            powerBackNs_ = t + e.amount * 1000000u;
            backpack_.powerOn(powerBackNs_);
            stats_.displayPowerCycles++;
            break;
        case FaultKind::Glitch:
            backpack_.glitch();
            stats_.displayGlitches++;
            break;
        case FaultKind::NakBurst:
            naksLeft_ += e.amount;
            break;
        case FaultKind::Kill:
            kill_ = true;
            break;
        }
    }
}

// The converter's select and clock, heard after the converter itself: a
// conversion begins at the rising edge at which it takes the command.
void FaultInjector::changed(const Signal &signal, uint64_t t)
{
    if (&signal == &conversion_) {
        conversionStarted(t);
        return;
    }
    if (&signal == &cs_) {
        pulses_ = 0;
        return;
    }
    if (cs_.level() != '0') {
        return;
    }
    bool rising = signal.high();
    if (rising) {
        pulses_++;
        if (pauseUs_ != 0 && pulses_ == PAUSE_AT_PULSE) {
            // As pre-emption would: the host thread stops between two calls.
            uint64_t us = pauseUs_;
            pauseUs_ = 0;
            clock_.spend(us * 1000u);
        }
    } else if (++falls_ == KILL_AT_FALL && kill_) {
        kill_ = false;
        killDue_ = true;
    }
}

bool FaultInjector::outputBit(int index, bool level)
{
    if (flipSecondB7_ && index == SECOND_COPY_B7) {
        level = !level;
        secondCopyFlips_ = static_cast<uint8_t>(secondCopyFlips_ ^ 0x80);
    }
    if (plan_.bitErrorRate > 0 && random(plan_.bitErrorRate)) {
        level = !level;
        stats_.bitFlips++;
        if (index <= LAST_OF_FIRST_COPY) {
            firstCopyFlips_ =
                static_cast<uint8_t>(firstCopyFlips_ ^ (1u << (LAST_OF_FIRST_COPY - index)));
        } else {
            secondCopyFlips_ =
                static_cast<uint8_t>(secondCopyFlips_ ^ (1u << (index - LAST_OF_FIRST_COPY)));
        }
        if (index == LAST_OF_FIRST_COPY) {
            stats_.b0Flips++;
        }
    }
    return level;
}

bool FaultInjector::fails(int address)
{
    if (displayOff_ && address == backpack_.address()) {
        uint64_t now = clock_.now();
        if (now < powerBackNs_) {
            return true;
        }
        displayOff_ = false;
        powerReturnedNs_ = powerBackNs_;
    }
    if (naksLeft_ > 0) {
        naksLeft_--;
        stats_.injectedNaks++;
        return true;
    }
    return false;
}

} // namespace board
