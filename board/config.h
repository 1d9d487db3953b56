// The simulated board's configuration: what `voltmeter-board run` takes on
// its command line (tools/run_options) and hands to the board inside the
// program.
#ifndef BOARD_CONFIG_H
#define BOARD_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "board/chips/analog_source.h"
#include "board/clock.h"
#include "board/faults.h"
#include "wiring/wiring.h"

namespace board {

struct Config {
    std::string statePath; // empty: a board just powered on, kept in memory
    AnalogSource input{AnalogSource::Kind::Sweep};
    ClockKind clock = ClockKind::Real;
    uint64_t cycles = 0;   // reads before SIGINT; 0: run until stopped from outside
    bool draw = true;      // draw the display when standard output is a terminal
    std::string tracePath; // a Value Change Dump of the wires, when set
    bool traceConverterOnly = false; // the trace holds the converter's wires alone

    // Faults.
    bool noGpio = false;
    bool noDisplay = false;         // nothing answers at the backpack's address (--fault no-display)
    bool noLcd = false;             // the backpack answers, but no controller hangs on it (no-lcd)
    int expanderAddress = wiring::EXPANDER_ADDRESS; // where the backpack's PCF8574 answers
    FaultPlan faults;               // stuck lines, scheduled faults and bit errors

    // Parts and costs.
    uint64_t gpioCallNs = 200;     // virtual time one GPIO call takes
    unsigned lcdOscillatorKhz = 270;
    bool expanderTi = false;
};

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
