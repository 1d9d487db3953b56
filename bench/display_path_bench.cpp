// What the voltmeter's display path costs on the bus, cycle by cycle: the
// program itself runs in this process on the simulated board, and a hook in
// its per-cycle delay() takes the board's counters.
//
// Prints, per loop cycle: I2C transactions, bytes and wire time at 100 kHz
// for (a) the first full write of row 0, (b) a steady input over 10 minutes
// of device time, (c) a sweeping input; (a) against the floor of one
// transaction per display byte; host CPU time and heap allocations per cycle
// after start-up (the process's CPU time taken at a run's first and last
// delay only); and in real time, the median loop period over 50 cycles.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "board/board.h"
#include "backends/sim/sim.h"
#include "board/state.h"
#include "harness.h"
#include "platform/platform.h"
#include "platform/realtime.h"


namespace {

struct Snapshot {
    uint64_t transactions, bytes, wireNs;
    uint64_t cpuNs, hostNs;
    unsigned long allocations;
};

uint64_t cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The process's CPU time is a system call, dearer than a steady cycle's
// share of the bus: it is taken only where a figure needs it (withCpu), so
// that the bench does not add its own cost to the cycles it measures.
Snapshot snapshot(const board::Stats &s, bool withCpu)
{
    return Snapshot{s.i2cTransactions, s.i2cBytes, s.i2cWireNs, withCpu ? cpuNs() : 0,
                    platform::realtime::nowNs(), heapAllocations()};
}

struct Run {
    board::BoardState *state;
    size_t cycles;
    std::vector<Snapshot> delays;  // at the delay that ends each cycle
    std::vector<Snapshot> reads;   // early in the first cycle's read
    uint64_t busyViolations = 0;

    static void atDelay(void *context)
    {
        auto *run = static_cast<Run *>(context);
        // CPU time at the first delay and the last: a run's figures are
        // taken from the first delay on.
        const bool ends = run->delays.empty() || run->delays.size() + 1 == run->cycles;
        run->delays.push_back(snapshot(run->state->stats, ends));
        if (run->delays.size() == run->cycles) {
            throw StopRun{};
        }
    }
    static void atConversion(void *context)
    {
        auto *run = static_cast<Run *>(context);
        // The first cycle's read begins the first write's figures.
        if (run->reads.empty()) {
            run->reads.push_back(snapshot(run->state->stats, true));
        }
    }
};

// The voltmeter for `cycles` loop cycles on a board just powered on.
Run runVoltmeter(board::Config config, size_t cycles, board::BoardState *state)
{
    board::powerOn(state);
    config.draw = false;
    board::Board board(config, *state);
    platform::reset();
    board::useBoard(&board);
    Run run{state, cycles, {}, {}};
    run.delays.reserve(cycles + 1);
    run.reads.reserve(1);
    board::onProgramDelay(&Run::atDelay, &run);
    board.onConversion(&Run::atConversion, &run);

    runVoltmeterQuietly();
    board::onProgramDelay(nullptr, nullptr);
    run.busyViolations = state->stats.busyViolations;
    return run;
}

struct PerCycle {
    double transactions, bytes, wireMs, cpuUs, allocations;
};

PerCycle difference(const Snapshot &a, const Snapshot &b, double cycles)
{
    return PerCycle{static_cast<double>(b.transactions - a.transactions) / cycles,
                    static_cast<double>(b.bytes - a.bytes) / cycles,
                    static_cast<double>(b.wireNs - a.wireNs) / cycles / 1e6,
                    static_cast<double>(b.cpuNs - a.cpuNs) / cycles / 1e3,
                    static_cast<double>(b.allocations - a.allocations) / cycles};
}

// The loop's cycles after the first, averaged: from the first delay on.
PerCycle afterFirst(const Run &run)
{
    return difference(run.delays.front(), run.delays.back(),
                      static_cast<double>(run.delays.size() - 1));
}

void print(const char *name, const PerCycle &c)
{
    printf("%-34s %8.2f transactions %8.2f bytes %8.3f ms wire %8.2f us CPU %6.2f allocations\n",
           name, c.transactions, c.bytes, c.wireMs, c.cpuUs, c.allocations);
}

} // namespace

// Wire time of one transaction of n data bytes at 100 kHz: (11 + 9 n) clocks.
double transactionMs(double n)
{
    return (11.0 + 9.0 * n) * 10.0 / 1000.0;
}

// The first write and the steady input on NXP's part with the controller's
// oscillator at the data sheet's limits: the driver's waits cover the
// slowest, and cost nothing that the bus does not already spend.
struct AtOscillator {
    PerCycle first;
    PerCycle steady;
    uint64_t busyViolations;
};

AtOscillator atOscillator(board::Config config, unsigned khz, board::BoardState *state)
{
    config.lcdOscillatorKhz = khz;
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, 200 * 5.0 / 256};
    Run first = runVoltmeter(config, 1, state);
    Run steady = runVoltmeter(config, 6001, state);
    return {difference(first.reads.front(), first.delays.front(), 1), afterFirst(steady),
            first.busyViolations + steady.busyViolations};
}

// A part's figures at each oscillator speed, its keys led by `part`.
void printAtOscillators(const char *part, const unsigned (&khz)[2], const AtOscillator (&at)[2],
                        double floorMs)
{
    for (int k = 0; k < 2; k++) {
        printf("%sosc%u_first_write_ratio_to_floor=%.3f\n", part, khz[k], at[k].first.wireMs / floorMs);
        printf("%sosc%u_steady_ratio_to_full_rewrite=%.3f\n", part, khz[k],
               at[k].steady.wireMs / floorMs);
        printf("%sosc%u_busy_violations=%llu\n", part, khz[k],
               static_cast<unsigned long long>(at[k].busyViolations));
    }
}

// The runs, in this order (instructions_per_cycle.sh counts on it): the
// first write, steady and sweep on NXP's part, the same on TI's, the first
// write and steady input at 190 and at 350 kHz on each part, then real time.
int main()
{
    static board::BoardState state;
    board::Config config;
    config.clock = board::ClockKind::Virtual;

    // (a) The first cycle writes row 0 onto the blank row that start-up
    // left: its traffic runs from the first read to the first delay.
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, 200 * 5.0 / 256};
    Run first = runVoltmeter(config, 1, &state);
    PerCycle a = difference(first.reads.front(), first.delays.front(), 1);
    // The floor on a part that takes every byte of a write: "Voltage: X.XX V"
    // into a display whose address counter stands elsewhere is one move of
    // the counter and 15 characters, 16 display bytes of 4 expander bytes
    // (E high, then low, for each nibble), and RS set low before the move
    // and high before the characters in bytes of their own: 66 bytes, one
    // transaction (each byte lasts 90 us, more than any wait of the
    // controller's but clear and home).
    const double floorMs = transactionMs(16 * 4 + 2);
    // The program writes the row in two calls, the label and then the
    // value, and a call's text is on the display when the call returns (a
    // Ctrl+C between them leaves the label shown): the least its two calls
    // allow is the same bytes in two transactions, one more start, address
    // and stop.
    const double callsFloorMs = floorMs + transactionMs(0);

    // (b) A steady input for 10 minutes of device time: 6000 cycles.
    Run steady = runVoltmeter(config, 6001, &state);
    PerCycle b = afterFirst(steady);
    // What rewriting row 0 every cycle would cost in the same style.
    const double rewriteMs = floorMs;

    // (c) A sweep, 0 V to 5 V and back in 10 s, over 10 minutes.
    config.input = board::AnalogSource{board::AnalogSource::Kind::Sweep};
    Run sweep = runVoltmeter(config, 6001, &state);
    PerCycle c = afterFirst(sweep);


    // The same on TI's PCF8574, which takes one byte a write: the driver
    // finds that at set-up and sends one expander byte a transaction.
    config.expander = board::Pcf8574::Variant::Ti;
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, 200 * 5.0 / 256};
    Run tiFirst = runVoltmeter(config, 1, &state);
    PerCycle ta = difference(tiFirst.reads.front(), tiFirst.delays.front(), 1);
    Run tiSteady = runVoltmeter(config, 6001, &state);
    PerCycle tb = afterFirst(tiSteady);
    config.input = board::AnalogSource{board::AnalogSource::Kind::Sweep};
    Run tiSweep = runVoltmeter(config, 6001, &state);
    PerCycle tc = afterFirst(tiSweep);
    // On TI's part the same 66 expander bytes, a transaction each.
    const double tiFloorMs = 66 * transactionMs(1);
    config.expander = board::Pcf8574::Variant::Nxp;

    const unsigned oscillators[] = {190, 350};
    AtOscillator atOsc[2] = {atOscillator(config, oscillators[0], &state),
                             atOscillator(config, oscillators[1], &state)};
    config.expander = board::Pcf8574::Variant::Ti;
    AtOscillator tiAtOsc[2] = {atOscillator(config, oscillators[0], &state),
                               atOscillator(config, oscillators[1], &state)};
    config.expander = board::Pcf8574::Variant::Nxp;

    // Real time, the bus time modelled: the loop's period over 50 cycles.
    config.clock = board::ClockKind::Real;
    Run real = runVoltmeter(config, 51, &state);
    std::vector<double> periods;
    for (size_t k = 1; k < real.delays.size(); k++) {
        periods.push_back(static_cast<double>(real.delays[k].hostNs - real.delays[k - 1].hostNs) /
                          1e6);
    }
    std::sort(periods.begin(), periods.end());
    uint64_t busy = first.busyViolations + steady.busyViolations + sweep.busyViolations +
                    real.busyViolations + tiFirst.busyViolations + tiSteady.busyViolations +
                    tiSweep.busyViolations + atOsc[0].busyViolations + atOsc[1].busyViolations +
                    tiAtOsc[0].busyViolations + tiAtOsc[1].busyViolations;
    double median = periods.size() % 2 ? periods[periods.size() / 2]
                                       : (periods[periods.size() / 2 - 1] +
                                          periods[periods.size() / 2]) / 2;

    printf("Display path of the voltmeter on the simulated board, per loop cycle\n");
    printf("(I2C at 100 kHz; NXP's part takes a write call's bytes in one transaction)\n\n");
    print("(a) first full write of row 0", a);
    print("(b) steady input, 10 min", b);
    print("(c) sweeping input, 10 min", c);
    printf("\nfirst write: %.3f ms against a floor of %.3f ms (%.3f ms in the program's two calls)\n",
           a.wireMs, floorMs, callsFloorMs);
    printf("steady: %.3f ms against %.3f ms for rewriting row 0 every cycle\n", b.wireMs,
           rewriteMs);
    printf("real time: median loop period %.2f ms over %zu cycles\n\n", median, periods.size());
    printf("TI's PCF8574 (takes one byte a write: one expander byte a transaction)\n\n");
    print("(a) first full write of row 0", ta);
    print("(b) steady input, 10 min", tb);
    print("(c) sweeping input, 10 min", tc);
    printf("\nfirst write: %.3f ms against a floor of %.3f ms\n\n", ta.wireMs, tiFloorMs);

    printf("first_write_transactions=%.0f\n", a.transactions);
    printf("first_write_bytes=%.0f\n", a.bytes);
    printf("first_write_wire_ms=%.3f\n", a.wireMs);
    printf("first_write_floor_ms=%.3f\n", floorMs);
    printf("first_write_ratio_to_floor=%.3f\n", a.wireMs / floorMs);
    printf("first_write_calls_floor_ms=%.3f\n", callsFloorMs);
    printf("first_write_ratio_to_calls_floor=%.3f\n", a.wireMs / callsFloorMs);
    printf("steady_transactions_per_cycle=%.3f\n", b.transactions);
    printf("steady_bytes_per_cycle=%.3f\n", b.bytes);
    printf("steady_wire_ms_per_cycle=%.3f\n", b.wireMs);
    printf("steady_ratio_to_full_rewrite=%.3f\n", b.wireMs / rewriteMs);
    printf("sweep_transactions_per_cycle=%.3f\n", c.transactions);
    printf("sweep_bytes_per_cycle=%.3f\n", c.bytes);
    printf("sweep_wire_ms_per_cycle=%.3f\n", c.wireMs);
    printf("cpu_us_per_cycle=%.2f\n", (b.cpuUs + c.cpuUs) / 2);
    printf("heap_allocations_per_cycle=%.3f\n", std::max(b.allocations, c.allocations));
    printf("realtime_median_period_ms=%.2f\n", median);
    printf("ti_first_write_transactions=%.0f\n", ta.transactions);
    printf("ti_first_write_wire_ms=%.3f\n", ta.wireMs);
    printf("ti_first_write_floor_ms=%.3f\n", tiFloorMs);
    printf("ti_first_write_ratio_to_floor=%.3f\n", ta.wireMs / tiFloorMs);
    printf("ti_steady_transactions_per_cycle=%.3f\n", tb.transactions);
    printf("ti_steady_wire_ms_per_cycle=%.3f\n", tb.wireMs);
    printf("ti_steady_ratio_to_full_rewrite=%.3f\n", tb.wireMs / tiFloorMs);
    printf("ti_sweep_transactions_per_cycle=%.3f\n", tc.transactions);
    printf("ti_sweep_wire_ms_per_cycle=%.3f\n", tc.wireMs);
    printAtOscillators("", oscillators, atOsc, floorMs);
    printAtOscillators("ti_", oscillators, tiAtOsc, tiFloorMs);
    printf("busy_violations=%llu\n", static_cast<unsigned long long>(busy));
    // The goals, for each part and each controller speed: the first write
    // within 1 % of its floor (on NXP's part, the floor of the program's two
    // calls: TI's takes a transaction a byte either way), a steady reading
    // at most 1/8 of it a cycle, no byte lost to a busy controller at 190,
    // 270 and 350 kHz, nothing allocated in the cycles.
    struct Goal {
        const char *name;
        bool met;
    };
    const Goal goals[] = {
        {"first_write", a.wireMs / callsFloorMs <= 1.01},
        {"ti_first_write", ta.wireMs / tiFloorMs <= 1.01},
        {"steady", b.wireMs <= floorMs / 8},
        {"ti_steady", tb.wireMs <= tiFloorMs / 8},
        {"osc190_first_write", atOsc[0].first.wireMs / callsFloorMs <= 1.01},
        {"osc190_steady", atOsc[0].steady.wireMs <= floorMs / 8},
        {"osc350_first_write", atOsc[1].first.wireMs / callsFloorMs <= 1.01},
        {"osc350_steady", atOsc[1].steady.wireMs <= floorMs / 8},
        {"ti_osc190_first_write", tiAtOsc[0].first.wireMs / tiFloorMs <= 1.01},
        {"ti_osc190_steady", tiAtOsc[0].steady.wireMs <= tiFloorMs / 8},
        {"ti_osc350_first_write", tiAtOsc[1].first.wireMs / tiFloorMs <= 1.01},
        {"ti_osc350_steady", tiAtOsc[1].steady.wireMs <= tiFloorMs / 8},
        {"busy_violations", busy == 0},
        {"heap_allocations", b.allocations == 0 && c.allocations == 0 && tb.allocations == 0},
        {"realtime_period", median <= 110.0},
    };
    bool met = true;
    std::string missed;
    for (const Goal &goal : goals) {
        if (!goal.met) {
            missed += missed.empty() ? goal.name : std::string(",") + goal.name;
            met = false;
        }
    }
    printf("targets_missed=%s\n", missed.c_str());
    printf("targets_met=%s\n", met ? "yes" : "no");
    return met ? 0 : 1;
}
