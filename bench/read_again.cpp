// Wrong numbers shown from a noisy converter: what reading again after a
// failed read costs. The comparison of the two copies misses a flipped B0
// (sent once, sampled by both copies) and a bit flipped in both copies, so
// every read made again is one more chance for such an error. For each
// bit-error rate, on the simulated board in virtual time with a steady
// input:
//   one_read        one read a cycle, shown when its copies agree
//   first_of_three  the first of up to three reads whose copies agree
//   voltmeter       the voltmeter itself, as built (src/main.cpp)
// in per cent of the cycles: wrong numbers shown, and cycles that showed
// the failed-read mark. The last line says whether the voltmeter ever shows
// a wrong number more often than one read a cycle would (beyond three
// standard errors of the two counts).
//
//   read_again [CYCLES [SEED]]   (default 50000 cycles a rate, seed 2026)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wiringPi.h>

#include "ADC0832.h"
#include "backends/sim/sim.h"
#include "bench/voltmeter_run.h"
#include "board/board.h"
#include "board/views/render.h"
#include "platform/platform.h"

namespace {

constexpr int CODE = 178; // the input: a steady 3.49 V
const double RATES[] = {0.001, 0.01, 0.05, 0.1, 0.5};

struct Tally {
    long wrong = 0;
    long marks = 0;
};

board::Config configFor(double rate, uint64_t seed)
{
    board::Config config;
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, CODE * 5.0 / 256};
    config.faults.bitErrorRate = rate;
    config.faults.bitErrorSeed = seed;
    return config;
}

// A board just powered on, behind the layer's calls in this process.
struct FreshBoard {
    board::BoardState state{};
    board::Board board;
    FreshBoard(double rate, uint64_t seed)
        : board(configFor(rate, seed), (board::powerOn(&state), state))
    {
        platform::reset();
        board::useBoard(&board);
    }
};

// The driver's reads alone, cycle after cycle, by the policy of `tries`
// reads at the most (the first whose copies agree is shown).
Tally driverReads(double rate, uint64_t seed, long cycles, int tries)
{
    FreshBoard fresh(rate, seed);
    wiringPiSetup();
    ADC0832_Init();
    Tally tally;
    for (long cycle = 0; cycle < cycles; cycle++) {
        uint8_t code = 0;
        bool agreed = false;
        for (int i = 0; i < tries && !agreed; i++) {
            agreed = ADC0832_Read(&code);
        }
        tally.wrong += agreed && code != CODE;
        tally.marks += !agreed;
        delayMicroseconds(100000);
    }
    return tally;
}

struct Watch {
    board::BoardState *state;
    long left;
    bool first = true;
    char expected[17];
    Tally tally;
};

// The voltmeter's own loop, judged by what row 0 shows after each cycle.
Tally voltmeter(double rate, uint64_t seed, long cycles)
{
    FreshBoard fresh(rate, seed);
    Watch watch{&fresh.state, cycles + 1, true, {}, {}};
    snprintf(watch.expected, sizeof watch.expected, "Voltage: %2.2f V ",
             static_cast<double>(static_cast<float>(CODE * (5.0 / 255))));
    board::onProgramDelay(
        [](void *context) {
            auto *w = static_cast<Watch *>(context);
            // The first delay comes before any reading is shown.
            if (!w->first) {
                std::string row0 = board::shownRows(*w->state).substr(0, 16);
                if (row0 == "Voltage: -.-- V ") {
                    w->tally.marks++;
                } else if (row0 != w->expected) {
                    w->tally.wrong++;
                }
            }
            w->first = false;
            if (--w->left == 0) {
                throw StopRun{};
            }
        },
        &watch);
    runVoltmeterQuietly();
    board::onProgramDelay(nullptr, nullptr);
    return watch.tally;
}

double percent(long n, long cycles)
{
    return 100.0 * static_cast<double>(n) / static_cast<double>(cycles);
}

} // namespace

int main(int argc, char **argv)
{
    long cycles = argc > 1 ? atol(argv[1]) : 50000;
    uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 2026;
    if (cycles <= 0) {
        fprintf(stderr, "usage: read_again [CYCLES [SEED]]\n");
        return 2;
    }
    printf("cycles=%ld a rate, input code %d, seed %llu\n", cycles, CODE,
           static_cast<unsigned long long>(seed));
    printf("%-10s %-22s %-22s %-22s\n", "bit-errors", "one_read wrong/marks %",
           "first_of_three wrong/marks %", "voltmeter wrong/marks %");
    bool worse = false;
    for (double rate : RATES) {
        Tally one = driverReads(rate, seed, cycles, 1);
        Tally three = driverReads(rate, seed, cycles, 3);
        Tally program = voltmeter(rate, seed, cycles);
        printf("%-10g %6.3f / %-13.3f %6.3f / %-19.3f %6.3f / %.3f\n", rate,
               percent(one.wrong, cycles), percent(one.marks, cycles), percent(three.wrong, cycles),
               percent(three.marks, cycles), percent(program.wrong, cycles),
               percent(program.marks, cycles));
        // Counts of rare events: a standard error of about the square root.
        double margin = 3 * std::sqrt(static_cast<double>(one.wrong + program.wrong) + 1);
        worse = worse || static_cast<double>(program.wrong - one.wrong) > margin;
    }
    printf("voltmeter_more_wrong_than_one_read=%s\n", worse ? "yes" : "no");
    return worse ? 1 : 0;
}
