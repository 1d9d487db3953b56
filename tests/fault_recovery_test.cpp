// The layer and the voltmeter's loop under the faults a bench meets: noisy
// data lines, a display that loses power or its nibble phase, a bus that
// stops acknowledging, a thread that is pre-empted in the middle of a read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <lcd.h>
#include <pcf8574.h>
#include <wiringPi.h>

#include "src/ADC0832.h"
#include "board_fixture.h"

namespace {

using board::AnalogSource;
using board::FaultEvent;
using board::FaultKind;

constexpr uint64_t MS = 1000 * 1000;

class Faults : public OnBoard {
protected:
    // Start-up as the voltmeter makes it.
    void bringUp()
    {
        start();
        ASSERT_EQ(wiringPiSetup(), 0);
        ASSERT_NE(pcf8574Setup(64, 0x27), 0);
        pinMode(65, OUTPUT);
        digitalWrite(65, LOW);
        fd = lcdInit(2, 16, 4, 64, 66, 68, 69, 70, 71, 0, 0, 0, 0);
        ASSERT_EQ(fd, 0);
        digitalWrite(67, HIGH);
        lcdClear(fd);
        lcdPosition(fd, 0, 1);
        lcdPuts(fd, CAPTION);
        ADC0832_Init();
    }

    // One cycle of the voltmeter's loop; returns what row 0 should show.
    std::string cycle()
    {
        uint8_t code = 0;
        bool agreed = ADC0832_Read(&code);
        float voltage = static_cast<float>(code * (5.0 / 255));
        lcdPosition(fd, 0, 0);
        lcdPrintf(fd, "Voltage: ");
        lcdPosition(fd, 9, 0);
        if (agreed) {
            lcdPrintf(fd, "%2.2f V", static_cast<double>(voltage));
        } else {
            lcdPuts(fd, "-.-- V");
        }
        delay(100);
        shownCode = agreed ? code : -1;
        return expectedRows(state.adc.code);
    }

    static std::string expectedRows(int code)
    {
        char row[32];
        snprintf(row, sizeof row, "Voltage: %2.2f V ", static_cast<double>(static_cast<float>(code * (5.0 / 255))));
        return std::string(row) + "\n" + CAPTION + "\n";
    }

    bool showsTruth(int code)
    {
        std::string r = rows();
        return r == expectedRows(code) ||
               r == std::string("Voltage: -.-- V \n") + CAPTION + "\n";
    }

    // Runs cycles until the display shows the truth again (or the marker);
    // returns the device time that took from `since`.
    uint64_t repairTime(uint64_t since, int maxCycles = 100)
    {
        for (int i = 0; i < maxCycles; i++) {
            cycle();
            if (showsTruth(state.adc.code)) {
                return state.nowNs - since;
            }
        }
        return UINT64_MAX;
    }

    static constexpr const char *CAPTION = " ADC0832 DVM 5V ";
    int fd = -1;
    int shownCode = 0;
};

TEST_F(Faults, PowerCycleIsRepairedWithinASecondOfPowerReturningWhileTheReadingMoves)
{
    config.input = AnalogSource{AnalogSource::Kind::Sweep};
    config.input.periodNs = 2000 * MS;
    config.faults.events = {{FaultKind::PowerCycle, 10, 300}};
    bringUp();
    for (int i = 0; i < 10; i++) {
        cycle();
    }
    ASSERT_EQ(state.stats.displayPowerCycles, 1u);
    uint64_t t = repairTime(state.nowNs);
    ASSERT_NE(t, UINT64_MAX);
    uint64_t back = board->faults().powerReturnedNs();
    ASSERT_NE(back, 0u);
    EXPECT_LE(state.nowNs - back, 1000 * MS);
    EXPECT_EQ(rows().substr(17), std::string(CAPTION) + "\n") << "the caption is back too";
}

TEST_F(Faults, PowerCycleUnderASteadyReadingIsRepairedWithinASecondOfPowerReturning)
{
    // Nothing is sent while the power is off: the outage shows only as a
    // module that answers again from its power-on state.
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 100 * 5.0 / 256};
    for (uint64_t off : {60u, 200u, 700u}) {
        config.faults.events = {{FaultKind::PowerCycle, 5, off}};
        board::powerOn(&state);
        bringUp();
        for (int i = 0; i < 5; i++) {
            cycle();
        }
        EXPECT_EQ(rows(), std::string(16, ' ') + "\n" + std::string(16, ' ') + "\n");
        ASSERT_NE(repairTime(state.nowNs), UINT64_MAX);
        uint64_t back = board->faults().powerReturnedNs();
        EXPECT_LE(state.nowNs - back, 1000 * MS) << off << " ms off";
        EXPECT_EQ(rows(), expectedRows(100));
    }
}

TEST_F(Faults, SilentGlitchIsRepairedWithinTwoSeconds)
{
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 150 * 5.0 / 256};
    config.faults.events = {{FaultKind::Glitch, 8, 0}};
    bringUp();
    for (int i = 0; i < 8; i++) {
        cycle();
    }
    ASSERT_EQ(state.stats.displayGlitches, 1u);
    EXPECT_NE(rows(), expectedRows(150)) << "one cell changed";
    uint64_t t = repairTime(state.nowNs);
    EXPECT_LE(t, 2000 * MS);
    // And it stays repaired, the program's own writes landing in step.
    config.input.volts = 151 * 5.0 / 256;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(cycle(), rows());
    }
    EXPECT_EQ(state.stats.busyViolations, 0u);
}

TEST_F(Faults, GlitchAtAnyPointOfTheRedrawRoundIsRepairedWithinTwoSeconds)
{
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 150 * 5.0 / 256};
    uint64_t worst = 0;
    for (uint64_t k = 3; k <= 25; k++) {
        config.faults.events = {{FaultKind::Glitch, k, 0}};
        board::powerOn(&state);
        bringUp();
        uint64_t glitchedAt = 0;
        for (int i = 0; i < 60; i++) {
            uint64_t before = state.stats.displayGlitches;
            uint64_t start = state.nowNs;
            cycle();
            if (state.stats.displayGlitches != before) {
                glitchedAt = start; // during this cycle's read, at its start
            }
            if (glitchedAt != 0 && rows() == expectedRows(150) && i > static_cast<int>(k)) {
                break;
            }
        }
        ASSERT_NE(glitchedAt, 0u);
        uint64_t took = state.nowNs - glitchedAt;
        worst = std::max(worst, took);
        EXPECT_LE(took, 2000 * MS) << "glitch at conversion " << k;
    }
    printf("worst glitch repair, to within one cycle: %.0f ms\n", static_cast<double>(worst) / 1e6);
}

TEST_F(Faults, BurstOfUnacknowledgedTransactionsIsRepaired)
{
    config.input = AnalogSource{AnalogSource::Kind::Sweep};
    config.input.periodNs = 3000 * MS;
    config.faults.events = {{FaultKind::NakBurst, 6, 12}};
    bringUp();
    for (int i = 0; i < 6; i++) {
        cycle();
    }
    uint64_t t = repairTime(state.nowNs);
    EXPECT_LE(t, 1000 * MS);
    EXPECT_EQ(state.stats.injectedNaks, 12u);
}

TEST_F(Faults, BitErrorsShowTheMarkerUnlessTheComparisonCannotSeeThem)
{
    config.input = AnalogSource{AnalogSource::Kind::Sweep};
    config.input.periodNs = 7000 * MS;
    config.faults.bitErrorRate = 0.01;
    config.faults.bitErrorSeed = 42;
    bringUp();
    int caught = 0, agreedWrong = 0, unexplained = 0;
    for (int i = 0; i < 3000; i++) {
        cycle();
        int truth = state.adc.code;
        if (shownCode < 0) {
            caught++;
        } else if (shownCode != truth) {
            agreedWrong++;
            // B0 is put out once and sampled by both copies, and a bit
            // flipped in both copies agrees with itself: those pass.
            if ((shownCode ^ truth) != board->faults().uncaughtFlips()) {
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

TEST_F(Faults, PauseWithinTheConvertersLimitsReadsRight)
{
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 201 * 5.0 / 256};
    config.faults.events = {{FaultKind::Pause, 2, 40}};
    bringUp();
    cycle();
    cycle();
    EXPECT_EQ(shownCode, 201);
    EXPECT_EQ(state.stats.droops, 0u);
    // 42 us high in a 47 us period breaks the 40 to 60 % duty cycle rule,
    // which is counted, but the held sample has not sagged yet.
    EXPECT_GT(state.stats.adcTimingViolations, 0u);
}

TEST_F(Faults, PauseBeyondTheLimitsDroopsAndShowsTheMarker)
{
    config.input = AnalogSource{AnalogSource::Kind::Fixed, 201 * 5.0 / 256};
    for (uint64_t us : {70u, 500u, 5000u}) {
        config.faults.events = {{FaultKind::Pause, 2, us}};
        board::powerOn(&state);
        bringUp();
        cycle();
        cycle();
        EXPECT_EQ(state.stats.droops, 1u) << us << " us";
        EXPECT_GT(state.stats.adcTimingViolations, 0u);
        // Both copies come from one register and agree on the sagged value;
        // the read fails on the pulse it timed instead.
        EXPECT_NE(state.adc.code, 201) << "the sample did sag";
        EXPECT_EQ(shownCode, -1) << us << " us";
        cycle();
        EXPECT_EQ(shownCode, 201) << "the next read is right again";
    }
}

} // namespace
