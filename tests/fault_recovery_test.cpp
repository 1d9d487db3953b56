// The voltmeter's own main() under the faults a bench meets: noisy data
// lines, a display that loses power or its nibble phase, a bus that stops
// acknowledging, a thread that is pre-empted in the middle of a read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backends/sim/sim.h"
#include "bench/voltmeter_run.h"
#include "board_fixture.h"

namespace {

using board::AnalogSource;
using board::FaultKind;

constexpr uint64_t MS = 1000 * 1000;
constexpr const char *CAPTION = " ADC0832 DVM 5V ";

// The display at the end of one loop cycle (the program's delay).
struct Cycle {
    uint64_t t;
    std::string rows;
    int truth;   // the code the converter held
    int shown;   // the code row 0 shows; -1 for the marker, -2 for anything else
    uint64_t glitches, powerCycles;
    uint8_t uncaughtFlips; // of the converter's last answer
};

std::string expectedRows(int code)
{
    char row[32];
    snprintf(row, sizeof row, "Voltage: %2.2f V ",
             static_cast<double>(static_cast<float>(code * (5.0 / 255))));
    return std::string(row) + "\n" + CAPTION + "\n";
}

class Faults : public OnBoard {
protected:
    // Runs the voltmeter for `cycles` loop cycles on the board as configured.
    std::vector<Cycle> run(int cycles)
    {
        start();
        struct Hook {
            Faults *self;
            int left;
            std::vector<Cycle> seen;
        } hook{this, cycles, {}};
        board::onProgramDelay(
            [](void *context) {
                auto *h = static_cast<Hook *>(context);
                h->seen.push_back(h->self->now());
                if (--h->left == 0) {
                    throw StopRun{};
                }
            },
            &hook);
        runVoltmeterQuietly();
        board::onProgramDelay(nullptr, nullptr);
        return hook.seen;
    }

    Cycle now()
    {
        Cycle c{state.nowNs, rows(), state.adc.code, -2, state.stats.displayGlitches,
                state.stats.displayPowerCycles, board->faults().uncaughtFlips()};
        if (c.rows == std::string("Voltage: -.-- V \n") + CAPTION + "\n") {
            c.shown = -1;
        }
        for (int code = 0; code < 256 && c.shown == -2; code++) {
            if (c.rows == expectedRows(code)) {
                c.shown = code;
            }
        }
        return c;
    }

    static bool showsTruth(const Cycle &c) { return c.shown == -1 || c.shown == c.truth; }

    // Device time from `since` to the end of the first cycle from `from` on
    // that shows the truth again (UINT64_MAX: never).
    static uint64_t repairedAt(const std::vector<Cycle> &cycles, size_t from)
    {
        for (size_t i = from; i < cycles.size(); i++) {
            if (showsTruth(cycles[i])) {
                return cycles[i].t;
            }
        }
        return UINT64_MAX;
    }
};

// A power cycle is repaired within a second of power returning, whether the
// reading moves (writes fail while the power is off) or stays (nothing is
// sent, and the outage shows only as a module back in its power-on state).
struct PowerCase {
    const char *name;
    bool sweep;
    uint64_t offMs;
};

void PrintTo(const PowerCase &c, std::ostream *os)
{
    *os << c.name;
}

class PowerCycle : public Faults, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerCycle, IsRepairedWithinASecondOfPowerReturning)
{
    const PowerCase &c = GetParam();
    if (c.sweep) {
        config.input = AnalogSource{AnalogSource::Kind::Sweep};
        config.input.periodNs = 2000 * MS;
    } else {
        config.input = AnalogSource{AnalogSource::Kind::Fixed, 100 * 5.0 / 256};
    }
    config.faults.events = {{FaultKind::PowerCycle, 10, c.offMs}};
    std::vector<Cycle> cycles = run(60);
    ASSERT_EQ(state.stats.displayPowerCycles, 1u);
    size_t hit = 0;
    while (cycles[hit].powerCycles == 0) {
        hit++;
    }
    if (!c.sweep) {
        EXPECT_EQ(cycles[hit].rows, std::string(16, ' ') + "\n" + std::string(16, ' ') + "\n")
            << "the module shows nothing while its power is off";
    }
    uint64_t back = board->faults().powerReturnedNs();
    ASSERT_NE(back, 0u);
    uint64_t repaired = repairedAt(cycles, hit);
    ASSERT_NE(repaired, UINT64_MAX);
    EXPECT_LE(repaired - back, 1000 * MS);
    EXPECT_EQ(cycles.back().rows.substr(17), std::string(CAPTION) + "\n")
        << "the caption is back too";
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCycle,
                         ::testing::Values(PowerCase{"MovingReading", true, 300},
                                           PowerCase{"SteadyReadingShortOutage", false, 60},
                                           PowerCase{"SteadyReading", false, 200},
                                           PowerCase{"SteadyReadingLongOutage", false, 700}),
                         [](const ::testing::TestParamInfo<PowerCase> &info) {
                             return info.param.name;
                         });

TEST_F(Faults, SilentGlitchAtAnyPointOfTheRedrawRoundIsRepairedWithinTwoSeconds)
{
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 150 * 5.0 / 256};
    uint64_t worst = 0;
    for (uint64_t k = 3; k <= 25; k++) {
        config.faults.events = {{FaultKind::Glitch, k, 0}};
        board::powerOn(&state);
        std::vector<Cycle> cycles = run(static_cast<int>(k) + 30);
        size_t hit = 0;
        while (hit < cycles.size() && cycles[hit].glitches == 0) {
            hit++;
        }
        ASSERT_LT(hit, cycles.size());
        // The glitch struck during this cycle's read, at its start.
        uint64_t glitchedAt = hit > 0 ? cycles[hit - 1].t : 0;
        uint64_t repaired = repairedAt(cycles, hit);
        ASSERT_NE(repaired, UINT64_MAX) << "glitch at conversion " << k;
        worst = std::max(worst, repaired - glitchedAt);
        EXPECT_LE(repaired - glitchedAt, 2000 * MS) << "glitch at conversion " << k;
        // And it stays repaired, the program's own writes landing in step.
        for (size_t i = hit; i < cycles.size(); i++) {
            if (cycles[i].t >= repaired) {
                EXPECT_EQ(cycles[i].rows, expectedRows(150)) << "cycle " << i;
            }
        }
        EXPECT_EQ(state.stats.busyViolations, 0u);
    }
    printf("worst glitch repair, to within one cycle: %.0f ms\n", static_cast<double>(worst) / 1e6);
}

TEST_F(Faults, BurstOfUnacknowledgedTransactionsIsRepaired)
{
    config.input = AnalogSource{AnalogSource::Kind::Sweep};
    config.input.periodNs = 3000 * MS;
    config.faults.events = {{FaultKind::NakBurst, 6, 12}};
    std::vector<Cycle> cycles = run(30);
    EXPECT_EQ(state.stats.injectedNaks, 12u);
    uint64_t repaired = repairedAt(cycles, 5);
    ASSERT_NE(repaired, UINT64_MAX);
    EXPECT_LE(repaired - cycles[4].t, 1000 * MS);
    EXPECT_TRUE(showsTruth(cycles.back()));
}

TEST_F(Faults, BitErrorsShowTheMarkerUnlessTheComparisonCannotSeeThem)
{
    config.input = AnalogSource{AnalogSource::Kind::Sweep};
    config.input.periodNs = 7000 * MS;
    config.faults.bitErrorRate = 0.01;
    config.faults.bitErrorSeed = 42;
    int caught = 0, agreedWrong = 0, unexplained = 0;
    for (const Cycle &c : run(3000)) {
        if (c.shown == -1) {
            caught++;
        } else if (c.shown != c.truth) {
            agreedWrong++;
            // B0 is put out once and sampled by both copies, and a bit
            // flipped in both copies agrees with itself: those pass.
            if (c.shown < 0 || (c.shown ^ c.truth) != c.uncaughtFlips) {
                unexplained++;
            }
        }
    }
    EXPECT_GT(caught, 0);
    EXPECT_EQ(unexplained, 0);
    printf("corrupted reads caught: %d; agreed anyway: %d; bit flips %llu, of them B0 %llu\n",
           caught, agreedWrong, static_cast<unsigned long long>(state.stats.bitFlips),
           static_cast<unsigned long long>(state.stats.b0Flips));
}

// The host stalls with the clock high in the middle of the second cycle's
// read. The converter tolerates about 60 us; beyond that the held sample
// sags, both copies agree on the sagged value, and the read fails on the
// pulse it timed instead; the program then reads twice more at once, and the
// cycle shows the value on which those two reads agree.
struct PauseCase {
    const char *name;
    uint64_t us;
    bool droops; // the converter's held sample sags
    bool fails;  // the program does not trust the read
};

void PrintTo(const PauseCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pause : public Faults, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(Pause, InTheMiddleOfAReadIsReadAgainWithinTheCycle)
{
    const PauseCase &c = GetParam();
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 201 * 5.0 / 256};
    config.faults.events = {{FaultKind::PauseInRead, 2, c.us}};
    std::vector<Cycle> cycles = run(3);
    // Even 40 us high in a 47 us period breaks the 40 to 60 % duty cycle
    // rule, which is counted.
    EXPECT_GT(state.stats.adcTimingViolations, 0u);
    EXPECT_EQ(state.stats.droops, c.droops ? 1u : 0u);
    EXPECT_EQ(state.stats.conversions, c.fails ? 5u : 3u) << "two reads more for a failed one";
    EXPECT_EQ(cycles[1].shown, 201);
    EXPECT_EQ(cycles[2].shown, 201);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pause,
                         ::testing::Values(PauseCase{"WithinTheLimits", 40, false, false},
                                           // Past the program's 50 us but short of the
                                           // converter's 60 us: no droop, yet the read
                                           // is not trusted.
                                           PauseCase{"PastTheProgramsLimit", 49, false, true},
                                           PauseCase{"NearTheConvertersLimit", 56, false, true},
                                           // Just past the converter's: it droops.
                                           PauseCase{"JustPastTheConvertersLimit", 59, true, true},
                                           PauseCase{"JustBeyond", 70, true, true},
                                           PauseCase{"Long", 500, true, true},
                                           PauseCase{"VeryLong", 5000, true, true}),
                         [](const ::testing::TestParamInfo<PauseCase> &info) {
                             return info.param.name;
                         });

// Three reads in a row that droop: the cycle shows the marker, never the
// sagged value, and the next cycle the reading again.
TEST_F(Faults, EveryTryOfACycleFailingShowsTheMarker)
{
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 201 * 5.0 / 256};
    config.faults.events = {{FaultKind::PauseInRead, 2, 500}, {FaultKind::PauseInRead, 3, 500},
                            {FaultKind::PauseInRead, 4, 500}};
    std::vector<Cycle> cycles = run(3);
    EXPECT_EQ(state.stats.droops, 3u);
    EXPECT_EQ(cycles[0].shown, 201);
    EXPECT_EQ(cycles[1].shown, -1);
    EXPECT_NE(cycles[1].truth, 201) << "the sample did sag";
    EXPECT_EQ(cycles[2].shown, 201);
}

} // namespace
