// The simulated board's configuration: what `voltmeter-board run` takes on
// its command line (tools/run_options) and hands to the board inside the
// program: the board's parts, its faults and the run's plumbing.
#ifndef BOARD_CONFIG_H
#define BOARD_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "board/chips/analog_source.h"
#include "board/chips/pcf8574.h"
#include "board/clock.h"
#include "board/faults.h"
#include "wiring/wiring.h"

namespace board {

// What the board is built of: the input on the converter's channel, the
// display's controller, whose expander and where it answers, and what a
// GPIO call costs the host.
struct BoardParts {
    AnalogSource input{AnalogSource::Kind::Sweep};
    unsigned lcdOscillatorKhz = 270;
    Pcf8574::Variant expander = Pcf8574::Variant::Nxp;
    int expanderAddress = wiring::EXPANDER_ADDRESS; // where the backpack's PCF8574 answers
    uint64_t gpioCallNs = 200;     // virtual time one GPIO call takes
};

// What is wrong with it: a part missing, and the fault plan.
struct BoardFaults {
    bool noGpio = false;
    bool noDisplay = false;         // nothing answers at the backpack's address (--fault no-display)
    bool noLcd = false;             // the backpack answers, but no controller hangs on it (no-lcd)
    FaultPlan faults;               // stuck lines, scheduled faults and bit errors
};

// How this run goes: where its state and trace go, its clock and length.
struct RunPlumbing {
    std::string statePath; // empty: a board just powered on, kept in memory
    ClockKind clock = ClockKind::Real;
    uint64_t cycles = 0;   // reads before SIGINT; 0: run until stopped from outside
    bool draw = true;      // draw the display when standard output is a terminal
    std::string tracePath; // a Value Change Dump of the wires, when set
    bool traceConverterOnly = false; // the trace holds the converter's wires alone
};

// The three together, as one run of the tool takes them and hands them to
// the program.
struct Config : BoardParts, BoardFaults, RunPlumbing {};

// The environment variable that carries the options to the program.
constexpr const char *OPTIONS_ENV = "VOLTMETER_BOARD_OPTIONS";

// The configuration in the one versioned form that reaches the program in
// OPTIONS_ENV, and back.
std::string encodeConfig(const Config &config);
bool decodeConfig(const std::string &text, Config *config, std::string *error);

// Numbers in the board's options: whole numbers and plain decimals, each
// within [min, max]; false for anything else.
bool toUnsigned(const std::string &text, uint64_t min, uint64_t max, uint64_t *out);
bool toDecimal(const std::string &text, double min, double max, double *out);
// Any number strtod reads (the encoded form's hexadecimal doubles).
bool toDouble(const std::string &text, double min, double max, double *out);
// Fields separated by the unit separator, \x1f.
std::vector<std::string> splitOptions(const std::string &joined);

} // namespace board

#endif
