// The voltmeter in a browser: its own main(), unchanged, on the simulated
// board in virtual time, with the board tool's run options from the page's
// query. At each of the program's delay() calls the page gets the display's
// rows and the browser gets control back for the cycle's wall time
// (Asyncify's emscripten_sleep), so the tab never freezes.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/sim/sim.h"
#include "board/board.h"
#include "board/chips/charrom.h"
#include "board/views/render.h"
#include "platform/platform.h"
#include "tools/run_options.h"
#include "tools/waveform_svg.h"

int voltmeter_main();
int check_main(int argc, char **argv);

namespace {

board::Board *running = nullptr;
double wantedVolts = -1;   // set by the knob: the input to turn to, or -1
double cycleWallMs = 100;  // wall time per 100 ms cycle of device time
bool checking = false;     // voltmeter-check runs instead of the voltmeter
std::string traffic;       // this cycle's I2C transactions, one a line
int transfers = 0;

// Each transaction: "W 27: 08 0c 08 2c" (R for a read, NAK when nobody answered).
void heard(void *, bool read, int address, const uint8_t *data, size_t count, int result)
{
    if (++transfers > 64) {
        return; // enough to see the cycle's shape
    }
    char line[16];
    snprintf(line, sizeof line, "%c %02X:", read ? 'R' : 'W', static_cast<unsigned>(address));
    traffic += line;
    for (size_t i = 0; i < count && i < 24; i++) {
        snprintf(line, sizeof line, " %02x", data[i]);
        traffic += line;
    }
    traffic += count > 24 ? " ..." : "";
    traffic += result < 0 ? " NAK\n" : "\n";
}

// The rows as text ('?' outside printable ASCII), and as the module shows
// them: each cell's glyph from the controller's character ROM.
void showRows()
{
    std::string rows = board::shownRows(running->state());
    std::string cells;
    for (int row = 0; row < 2; row++) {
        for (int col = 0; col < 16; col++) {
            cells += board::glyph(running->controller().shown(row, col));
        }
        cells += '\n';
    }
    EM_ASM({ Module.showRows(UTF8ToString($0), UTF8ToString($1), $2, UTF8ToString($3), $4); },
           rows.c_str(), cells.c_str(), running->backlight() ? 1 : 0, traffic.c_str(), transfers);
    traffic.clear();
    transfers = 0;
}

// The cycle's read as the wires show it, from the trace since the last
// cycle, which then starts anew.
constexpr const char *READ_TRACE = "/read.vcd";

void showRead()
{
    running->flushTrace();
    std::string svg, error;
    if (conversionSvg(READ_TRACE, &svg, &error)) {
        EM_ASM({ Module.showRead(UTF8ToString($0)); }, svg.c_str());
    }
    running->restartTrace(&error);
}

} // namespace

// At each delay() of the program: the knob, the rows, and the browser's
// turn (a direct call from the board's delay(), as Asyncify needs it).
void board::atProgramDelay()
{
    if (wantedVolts >= 0) {
        double now = running->config().input.at(running->state().nowNs);
        running->turnInput(wantedVolts - now);
        wantedVolts = -1;
    }
    showRows();
    if (!checking) {
        showRead();
    }
    if (checking) {
        emscripten_sleep(0); // the check's waits take no wall time
        return;
    }
    // A cycle's wall time counts from the last one's start, its work
    // included; a page that fell behind (a hidden tab) does not race.
    static double nextMs = 0;
    double now = emscripten_get_now();
    nextMs = nextMs == 0 || now - nextMs > cycleWallMs ? now + cycleWallMs : nextMs + cycleWallMs;
    emscripten_sleep(static_cast<unsigned>(nextMs > now ? nextMs - now : 0));
}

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
// from its query (?code=200 is --code 200). Builds the board; false, with
// the board tool's message said, for options it would refuse.
bool setUp(int argc, char **argv)
{
    // "@check" first: voltmeter-check on the same board, for its report.
    checking = argc > 1 && std::string(argv[1]) == "@check";
    std::vector<std::string> args(argv + (checking ? 2 : 1), argv + argc);
    static board::Config config;
    std::string error;
    if (!tools::parseRunOptions(args, &config, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return false;
    }
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    config.statePath.clear();
    config.tracePath = checking ? "" : READ_TRACE;
    static board::BoardState state;
    board::powerOn(&state);
    static board::Board board(config, state);
    running = &board;
    platform::reset();
    board::useBoard(&board);
    board.onTransfer(heard, nullptr);
    return true;
}

// Nothing of the set-up lives on in main(): its frame stays as plain as the
// program's own, for Asyncify to unwind through at the program's delay().
int main(int argc, char **argv)
{
    if (!setUp(argc, argv)) {
        return 2;
    }
    char name[] = "voltmeter-check";
    char *checkArgs[] = {name, nullptr};
    int status = checking ? check_main(1, checkArgs) : voltmeter_main();
    showRows();
    // exit(), not return: after main() has slept, Asyncify does not carry
    // its return value to the page.
    exit(status & 0xFF);
}
