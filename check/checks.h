// The checks of the wiring, in the order they run. Each says its findings
// on the report; what a later check needs comes back from the earlier one.
#ifndef CHECK_CHECKS_H
#define CHECK_CHECKS_H

#include <string>
#include <vector>

#include "wiring/wiring.h"
#include "check/report.h"
#include "platform/cause.h"

namespace check {

// The layer's words for a cause, without the "GPIO: " or "I2C: " that the
// part's name says already.
std::string causeWords(const platform::Cause &cause);

// The header's GPIO chip and the converter's lines. True when the converter
// can be checked.
bool checkGpio(Report &report);

// What a scan of the expanders' address ranges found.
struct Scan {
    struct Taken {
        int address;
        std::string finding; // who holds it, and what to do
    };
    bool busUsable = false;
    std::vector<int> answered;
    std::vector<Taken> taken; // addresses a kernel driver holds
};

// The I2C bus, and a scan of 0x20..0x27 and 0x38..0x3F with one-byte reads.
Scan checkI2c(Report &report);

// The expander at the address the voltmeter is built for. Returns the
// address to check the display at (the one found, when a single other one
// answered), or -1.
int checkExpander(Report &report, const Scan &scan, int expected);

// How long the display's test pattern stands.
constexpr unsigned PATTERN_MS = 2000;

// The display controller behind the expander at address, through its busy
// flag and address counter; leaves the caption on row 1 and row 0 empty.
void checkDisplay(Report &report, int address, int expected);

// The converter's data line, its answers over reads conversions under the
// line's pull-up and pull-down, and the time a GPIO call takes.
void checkConverter(Report &report, int reads);

// The expander's pins in the wiringPi numbering, and the backpack's wiring
// of its port: P0 RS, P1 R/W, P2 E, P3 backlight, P4..P7 D4..D7.
constexpr int EXPANDER_PIN_BASE = wiring::PIN_BASE;
using wiring::PORT_BACKLIGHT;
using wiring::PORT_DATA;
using wiring::PORT_E;
using wiring::PORT_RS;
using wiring::PORT_RW;

} // namespace check

#endif
