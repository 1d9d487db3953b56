#include "board/faults.h"

#include <algorithm>
#include <csignal>

#include "board/board.h"

namespace board {

namespace {

// Mid-read: the clock's 8th rising edge, in the first copy (CLK high).
constexpr int PAUSE_AT_PULSE = 8;
// Killed after the 5th falling edge of the answer: chip select low, the
// converter half-way through its first copy.
constexpr int KILL_AT_FALL = 5;

} // namespace

FaultInjector::FaultInjector(Board &board, const FaultPlan &plan)
    : board_(board), plan_(plan), rng_(plan.bitErrorSeed * 0x9E3779B97F4A7C15ull + 1)
{
    plan_.events.reserve(plan_.events.size() + 16);
}

void FaultInjector::add(const FaultEvent &event)
{
    uint64_t now = board_.runConversions();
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

void FaultInjector::conversionStarted(uint64_t k, uint64_t t)
{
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
        case FaultKind::Pause:
            pauseUs_ = e.amount;
            break;
        case FaultKind::PowerCycle:
            // Without power the module shows nothing; it comes back in its
            // power-on state, so the models take that state at once.
            displayOff_ = true;
            powerBackNs_ = t + e.amount * 1000000u;
            board_.powerOnDisplay(powerBackNs_);
            board_.state().stats.displayPowerCycles++;
            break;
        case FaultKind::Glitch:
            board_.glitchDisplay();
            board_.state().stats.displayGlitches++;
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

void FaultInjector::clockEdge(bool rising, int pulses, int falls)
{
    if (rising && pauseUs_ != 0 && pulses == PAUSE_AT_PULSE) {
        // As pre-emption would: the host thread stops between two calls.
        uint64_t us = pauseUs_;
        pauseUs_ = 0;
        board_.clock().spend(us * 1000u);
    }
    if (!rising && kill_ && falls == KILL_AT_FALL) {
        kill_ = false;
        raise(SIGKILL);
    }
}

bool FaultInjector::outputBit(int index, bool level)
{
    Stats &stats = board_.state().stats;
    if (flipSecondB7_ && index == 15) {
        level = !level;
        secondCopyFlips_ = static_cast<uint8_t>(secondCopyFlips_ ^ 0x80);
    }
    if (plan_.bitErrorRate > 0 && random(plan_.bitErrorRate)) {
        level = !level;
        stats.bitFlips++;
        if (index <= 8) {
            firstCopyFlips_ = static_cast<uint8_t>(firstCopyFlips_ ^ (1u << (8 - index)));
        } else {
            secondCopyFlips_ = static_cast<uint8_t>(secondCopyFlips_ ^ (1u << (index - 8)));
        }
        if (index == 8) {
            stats.b0Flips++;
        }
    }
    return level;
}

bool FaultInjector::fails(int address)
{
    if (displayOff_ && address == EXPANDER_ADDRESS) {
        uint64_t now = board_.clock().now();
        if (now < powerBackNs_) {
            return true;
        }
        displayOff_ = false;
        powerReturnedNs_ = powerBackNs_;
    }
    if (naksLeft_ > 0) {
        naksLeft_--;
        board_.state().stats.injectedNaks++;
        return true;
    }
    return false;
}

} // namespace board
