// The voltmeter in a browser: its own main(), unchanged, on the simulated
// board in virtual time, with the board tool's run options from the page's
// query. At each of the program's delay() calls the page gets the display's
// rows and the browser gets control back for the cycle's wall time
// (Asyncify's emscripten_sleep), so the tab never freezes.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backends/sim/sim.h"
#include "board/board.h"
#include "board/chips/charrom.h"
#include "board/views/render.h"
#include "board/views/wiring_svg.h"
#include "platform/platform.h"
#include "board/chips/adc0832.h"
#include "tools/fault_options.h"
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
// them: each cell's glyph from the controller's character ROM. A controller
// that has had no function set since its power-on is in its one-line reset
// state, where a real module shows its first line as dark boxes at the
// usual contrast: what a learner sees when the program never reached it.
void showRows()
{
    std::string rows = board::shownRows(running->state());
    std::string cells;
    const bool neverSetUp = running->state().lcd.functionSets == 0;
    for (int row = 0; row < 2; row++) {
        for (int col = 0; col < 16; col++) {
            cells += neverSetUp ? (row == 0 ? "\u2588" : " ")
                                : board::glyph(running->controller().shown(row, col));
        }
        cells += '\n';
    }
    EM_ASM({ Module.showRows(UTF8ToString($0), UTF8ToString($1), $2, UTF8ToString($3), $4); },
           rows.c_str(), cells.c_str(), running->backlight() ? 1 : 0, traffic.c_str(), transfers);
    traffic.clear();
    transfers = 0;
    // The wires of the board's picture, when a level moved.
    static std::string lastLevels;
    std::string levels = running->wireLevels();
    if (levels != lastLevels) {
        EM_ASM({ Module.wireLevels(UTF8ToString($0)); }, levels.c_str());
        lastLevels.swap(levels);
    }
}

// The cycle's read as the wires show it, from the trace since the last
// cycle, which then starts anew.
constexpr const char *READ_TRACE = "/read.vcd";

// The trace with each time counted from its first: two cycles that moved
// the wires alike, each at its own start, give the same text.
std::string fromItsStart(const std::string &trace)
{
    std::string out;
    out.reserve(trace.size());
    bool started = false;
    unsigned long long first = 0;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        end = end == std::string::npos ? trace.size() : end + 1;
        if (trace[at] == '#') {
            unsigned long long t = std::strtoull(trace.c_str() + at + 1, nullptr, 10);
            if (!started) {
                first = t;
                started = true;
            }
            out += '#';
            out += std::to_string(t - first);
            out += '\n';
        } else {
            out.append(trace, at, end - at);
        }
        at = end;
    }
    return out;
}

// A read that differs from the one drawn is drawn at most this often (wall
// time): a sweeping input changes it every cycle, faster than anyone reads
// a picture, and each picture costs the browser more than the cycle itself.
// Its heading names the code it shows.
constexpr double READ_PICTURE_EVERY_MS = 1000;

// The whole board's trace that the page's button asks for: the cycles still
// to record (0: none asked for), and how many it takes.
int recordCyclesLeft = 0;
constexpr int RECORD_CYCLES = 20; // 2 s of device time

std::string readTrace()
{
    running->flushTrace();
    std::ifstream in(READ_TRACE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recording of the whole board: begun at a cycle's end, the trace goes on
// across the cycles (the read's picture stays as it is meanwhile) and is
// handed to the page as the file `--trace` writes; then the converter's
// wires alone again, for the picture.
bool record()
{
    std::string error;
    if (recordCyclesLeft == 0) {
        return false;
    }
    if (!running->tracingWholeBoard()) {
        running->traceWholeBoard(true);
        running->restartTrace(&error);
        return true;
    }
    if (--recordCyclesLeft > 0) {
        return true;
    }
    std::string trace = readTrace();
    EM_ASM({ Module.traceRecorded(UTF8ToString($0)); }, trace.c_str());
    running->traceWholeBoard(false);
    running->restartTrace(&error);
    return true;
}

// The trace holds the converter's wires alone, and a cycle like the last (a
// steady input: the same wires at the same times from the cycle's start)
// draws the same picture: it is made only when the read differs, and is
// not looked at while the last picture is younger than its interval. At
// the first cycle the browser gets a turn between the rows and the read:
// the first reading is painted before the first picture is made, which
// takes longest, its code not yet compiled.
void showRead()
{
    static std::string lastRead;
    static double drawnAtMs = -READ_PICTURE_EVERY_MS;
    static bool firstCycle = true;
    if (firstCycle) {
        firstCycle = false;
        emscripten_sleep(0);
    }
    if (record()) {
        return;
    }
    std::string error;
    const double now = emscripten_get_now();
    if (now - drawnAtMs >= READ_PICTURE_EVERY_MS) {
        std::string read = fromItsStart(readTrace()), svg;
        if (read != lastRead && conversionSvg(READ_TRACE, &svg, &error)) {
            EM_ASM({ Module.showRead(UTF8ToString($0)); }, svg.c_str());
            lastRead.swap(read);
            drawnAtMs = now;
        }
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
    if (checking) {
        emscripten_sleep(0); // the check's waits take no wall time
        return;
    }
    showRead();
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

// The page's button: record the whole board's wires for the next 2 s of
// device time, handed to the page as a Value Change Dump.
EMSCRIPTEN_KEEPALIVE void web_record_trace()
{
    if (recordCyclesLeft == 0 && !checking) {
        recordCyclesLeft = RECORD_CYCLES;
    }
}

// The page's speed: wall milliseconds per 100 ms cycle of device time.
EMSCRIPTEN_KEEPALIVE void web_set_cycle_ms(double ms)
{
    cycleWallMs = ms < 1 ? 1 : ms > 10000 ? 10000 : ms;
}

// The converter's code for an input, for the knob to say beside its volts.
EMSCRIPTEN_KEEPALIVE int web_code_for(double volts)
{
    return board::Adc0832::codeFor(volts);
}

EMSCRIPTEN_KEEPALIVE double web_volts()
{
    return running != nullptr ? running->config().input.at(running->state().nowNs) : 0;
}

// Whether the input sweeps (the board's default when neither --volts nor
// --code is given), for the Sweep box to show.
EMSCRIPTEN_KEEPALIVE int web_sweeping()
{
    return running != nullptr && running->config().input.kind == board::AnalogSource::Kind::Sweep;
}

} // extern "C"

// Options the board tool takes but a page cannot honour: refused, with the
// reason, rather than taken in silence.
bool pageCanHonour(const std::vector<std::string> &args, const board::Config &config,
                   std::string *error)
{
    if (!config.statePath.empty()) {
        *error = "--state: the page keeps no state file; each run is a board just powered on";
        return false;
    }
    if (!config.tracePath.empty()) {
        *error = "--trace: the page writes no trace file; it draws the last read below";
        return false;
    }
    for (const std::string &arg : args) {
        if (arg == "--clock=real") {
            *error = "--clock real: the page runs in virtual time, paced by its speed control";
            return false;
        }
    }
    for (const board::FaultEvent &event : config.faults.events) {
        if (event.kind == board::FaultKind::Kill) {
            *error = std::string("--fault ") + board::faultName(event.kind) +
                     ": a page has no process to kill";
            return false;
        }
    }
    return true;
}

// The arguments are the board tool's run options, as the page made them
// from its query (?code=200 is --code 200). Builds the board; false, with
// the board tool's message said, for options it would refuse.
bool setUp(int argc, char **argv)
{
    tools::eachFault([](const char *form, const char *help, const char *example) {
        EM_ASM({ Module.fault(UTF8ToString($0), UTF8ToString($1), UTF8ToString($2)); }, form,
               help, example);
    });
    // "@check" first: voltmeter-check on the same board, for its report.
    checking = argc > 1 && std::string(argv[1]) == "@check";
    std::vector<std::string> args(argv + (checking ? 2 : 1), argv + argc);
    static board::Config config;
    std::string error;
    if (!tools::parseRunOptions(args, &config, &error) || !pageCanHonour(args, config, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return false;
    }
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    config.statePath.clear();
    config.tracePath = checking ? "" : READ_TRACE;
    config.traceConverterOnly = true; // the read's picture needs no bus edges
    static board::BoardState state;
    board::powerOn(&state);
    static board::Board board(config, state);
    if (!board.failure().empty()) {
        fprintf(stderr, "simulated board: %s\n", board.failure().c_str());
        return false;
    }
    running = &board;
    EM_ASM({ Module.showWiring(UTF8ToString($0)); }, board::wiringSvg(config).c_str());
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
    // No browser's turn before the program's start: its first reading comes
    // a turn sooner, and the set-up and the start-up together are one short
    // task (the page's test bounds every gap of a 10 ms timer).
    char name[] = "voltmeter-check";
    char *checkArgs[] = {name, nullptr};
    int status = checking ? check_main(1, checkArgs) : voltmeter_main();
    showRows();
    // exit(), not return: after main() has slept, Asyncify does not carry
    // its return value to the page.
    exit(status & 0xFF);
}
