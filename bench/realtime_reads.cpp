// How many cycles in 1000 show "-.-- V" on row 0 with the board in real
// time: a read fails when the thread is pre-empted with the converter's
// clock high. bench/realtime_under_load.sh runs it on one core beside a CPU
// and an I/O load, with and without a real-time policy.
//
//   realtime_reads [CYCLES [GPIO_CALL_NS]]
//
// GPIO_CALL_NS: what each GPIO call takes (a busy wait; 0: the host's own
// cost, 7000: a Pi Zero's).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/sim/sim.h"
#include "bench/voltmeter_run.h"
#include "board/board.h"
#include "board/views/render.h"
#include "platform/platform.h"

namespace {

struct Count {
    board::BoardState *state;
    int left;
    int failed;
};

} // namespace

int main(int argc, char **argv)
{
    int cycles = argc > 1 ? atoi(argv[1]) : 1000;
    uint64_t callNs = argc > 2 ? strtoull(argv[2], nullptr, 10) : 0;
    static board::BoardState state;
    board::powerOn(&state);
    board::Config config;
    config.clock = board::ClockKind::Real;
    config.draw = false;
    config.gpioCallNs = callNs;
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, 200 * 5.0 / 256};
    board::Board board(config, state);
    platform::reset();
    board::useBoard(&board);
    Count count{&state, cycles + 1, -1}; // the first delay comes before any reading is shown
    board::onProgramDelay(
        [](void *context) {
            auto *c = static_cast<Count *>(context);
            if (board::shownRows(*c->state).compare(0, 16, "Voltage: -.-- V ") == 0 ||
                c->failed < 0) {
                c->failed++;
            }
            if (--c->left == 0) {
                throw StopRun{};
            }
        },
        &count);
    runVoltmeterQuietly();
    printf("cycles=%d\nconversions=%llu\nmarkers_shown=%d\nmarkers_per_1000=%.1f\ndroops=%llu\n",
           cycles, static_cast<unsigned long long>(state.stats.conversions), count.failed,
           1000.0 * count.failed / cycles, static_cast<unsigned long long>(state.stats.droops));
    return 0;
}
