// The voltmeter in a browser: its own main(), unchanged, on the simulated
// board in virtual time, with the board tool's run options from the page's
// query. At each of the program's delay() calls the page gets the display's
// rows and the browser gets control back for the cycle's wall time
// (Asyncify's emscripten_sleep), so the tab never freezes.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backends/sim/sim.h"
#include "board/board.h"
#include "board/views/render.h"
#include "platform/platform.h"
#include "tools/run_options.h"

int voltmeter_main();

namespace {

board::Board *running = nullptr;
double wantedVolts = -1;   // set by the knob: the input to turn to, or -1
double cycleWallMs = 100;  // wall time per 100 ms cycle of device time

void showRows()
{
    std::string rows = board::shownRows(running->state());
    EM_ASM({ Module.showRows(UTF8ToString($0), $1); }, rows.c_str(), running->backlight() ? 1 : 0);
}

// At each delay() of the program: the knob, the rows, and the browser's turn.
void atDelay(void *)
{
    if (wantedVolts >= 0) {
        double now = running->config().input.at(running->state().nowNs);
        running->turnInput(wantedVolts - now);
        wantedVolts = -1;
    }
    showRows();
    // A cycle's wall time counts from the last one's start, its work
    // included; a page that fell behind (a hidden tab) does not race.
    static double nextMs = 0;
    double now = emscripten_get_now();
    nextMs = nextMs == 0 || now - nextMs > cycleWallMs ? now + cycleWallMs : nextMs + cycleWallMs;
    emscripten_sleep(static_cast<unsigned>(nextMs > now ? nextMs - now : 0));
}

} // namespace

extern "C" {

// The page's knob: the input on CH0 in volts (0 to 5).
EMSCRIPTEN_KEEPALIVE void web_set_volts(double volts)
{
    wantedVolts = volts < 0 ? 0 : volts > 5 ? 5 : volts;
}

// The page's speed: wall milliseconds per 100 ms cycle of device time.
EMSCRIPTEN_KEEPALIVE void web_set_cycle_ms(double ms)
{
    cycleWallMs = ms < 1 ? 1 : ms > 10000 ? 10000 : ms;
}

EMSCRIPTEN_KEEPALIVE double web_volts()
{
    return running != nullptr ? running->config().input.at(running->state().nowNs) : 0;
}

} // extern "C"

// The arguments are the board tool's run options, as the page made them
// from its query (?code=200 is --code 200).
int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    static board::Config config;
    std::string error;
    if (!tools::parseRunOptions(args, &config, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return 2;
    }
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    config.statePath.clear();
    config.tracePath.clear();
    static board::BoardState state;
    board::powerOn(&state);
    static board::Board board(config, state);
    running = &board;
    platform::reset();
    board::useBoard(&board);
    board::onProgramDelay(atDelay, nullptr);
    int status = voltmeter_main();
    showRows();
    return status & 0xFF;
}
