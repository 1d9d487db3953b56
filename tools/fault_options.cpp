/*
 * Turns the text of a --fault option into settings of a board::Config, and describes the same
 * faults for messages, help and the page's menu. One constant table drives all of it: addFault
 * finds the row by name, and the row's shape decides how the value is parsed and where it is
 * stored. Calls add to the same Config, so faults combine, and a conflict between two of them
 * shows up whichever comes first. Input that does not fit leaves as a CLI::ValidationError. A
 * compile-time check keeps the names of scheduled faults equal to the board's own.
 */
#include "tools/fault_options.h"

#include <CLI/CLI.hpp>

#include "board/faults.h"
#include "wiring/wiring.h"
#include "tools/run_options.h"

namespace tools {

namespace {

using board::Config;
using board::FaultKind;

// A fault that --fault names. Scheduled faults come as NAME=K[:AMOUNT], K
// counting the conversions of the run from 1.
struct Fault {
    // The part before '=' is also the name addFault matches; what follows it is only notation for
    // the reader.
    const char *form; // as --help and the messages write it
    const char *help;
    const char *example; // what the page's fault menu offers ("": not offered)
    // Selects the branch of addFault that parses the value. Address, Joint and BitErrors each have
    // one built for their single row, while Flag and Scheduled rows are handled from the fields
    // below.
    enum { Flag, Scheduled, BitErrors, Address, Joint } shape;
    // Null in rows of other shapes, which never call it.
    void (*set)(Config *); // Flag
    // Rows of other shapes hold BadRead here as a filler that nothing reads.
    FaultKind kind;        // Scheduled
    int amount;            // 0: none; 1: optional; 2: required
    uint64_t byDefault;    // when optional and left out
    // Upper limit of a given amount; the lower limit is 1 for every scheduled fault.
    uint64_t maxAmount;
};

// The row order is the order of the list, the help and the menu. The table is constexpr so that
// the static_assert below can walk it, which is why the setters are lambdas without captures. A
// new Flag row needs a setter; a new Scheduled row needs a form that starts with its kind's name
// and '='.
constexpr Fault FAULTS[] = {
    {"no-gpio", "the GPIO library cannot be set up",
     "no-gpio", Fault::Flag,
     [](Config *c) { c->noGpio = true; }, FaultKind::BadRead, 0, 0, 0},
    {"no-display", "nothing answers at the expander's address",
     "no-display", Fault::Flag,
     [](Config *c) { c->noDisplay = true; }, FaultKind::BadRead, 0, 0, 0},
    {"expander-address=A",
     "the backpack's PCF8574 answers at A instead of 0x27: 0x20 to 0x27 (solder bridges on A0 "
     "to A2), or 0x38 to 0x3F (a PCF8574A)",
     "expander-address=0x3f",
     Fault::Address, nullptr, FaultKind::BadRead, 0, 0, 0},
    {"no-lcd", "the backpack answers, but no display controller hangs on it: the data lines "
               "read high",
     "no-lcd",
     Fault::Flag, [](Config *c) { c->noLcd = true; }, FaultKind::BadRead, 0, 0, 0},
    {"converter-off",
     "the converter never drives its output (no power, CS or CLK open, or DI and DO not "
     "joined): the data line floats to its pull resistor",
     "converter-off",
     Fault::Flag, [](Config *c) { c->faults.converterOff = true; }, FaultKind::BadRead, 0, 0, 0},
    {"bad-joint=D[:ground]",
     "the solder joint of data line D (D4, D5, D6 or D7) between the backpack and the display "
     "is open: the controller reads that line high, and what it drives there never reaches the "
     "expander; with :ground it is bridged to ground instead, and both read it low",
     "bad-joint=D6",
     Fault::Joint, nullptr, FaultKind::BadRead, 0, 0, 0},
    {"stuck-low", "the converter's data line is stuck low",
     "stuck-low", Fault::Flag,
     [](Config *c) { c->faults.stuckLow = true; }, FaultKind::BadRead, 0, 0, 0},
    {"stuck-high", "the converter's data line is stuck high",
     "stuck-high", Fault::Flag, [](Config *c) { c->faults.stuckHigh = true; }, FaultKind::BadRead,
     0, 0, 0},
    {"bad-read=K", "the K-th conversion's LSB-first copy is corrupted",
     "bad-read=10", Fault::Scheduled, nullptr,
     FaultKind::BadRead, 0, 0, 0},
    {"bit-errors=RATE[:SEED]",
     "each bit the converter sends is flipped with probability RATE (reproducible from SEED)",
     "bit-errors=0.01",
     Fault::BitErrors, nullptr, FaultKind::BadRead, 0, 0, 0},
    {"pause-in-read=K:US",
     "the K-th read stalls US microseconds with the clock high, as pre-emption would; beyond "
     "60 us the converter's held sample droops",
     "pause-in-read=10:200",
     Fault::Scheduled, nullptr, FaultKind::PauseInRead, 2, 0, 10000000},
    {"display-power-cycle=K[:MS]",
     "at the K-th conversion the display module loses power for MS ms (500): no acknowledge, "
     "then latch all ones and the controller reset",
     "display-power-cycle=20:500",
     Fault::Scheduled, nullptr, FaultKind::PowerCycle, 1, 500, 3600000},
    {"display-glitch=K", "the controller silently loses its nibble phase and one display cell "
                         "changes",
     "display-glitch=20",
     Fault::Scheduled, nullptr, FaultKind::Glitch, 0, 0, 0},
    {"nak-burst=K:N", "N transactions from the K-th conversion on are not acknowledged",
     "nak-burst=20:5",
     Fault::Scheduled, nullptr, FaultKind::NakBurst, 2, 0, 1000000},
    {"kill-in-read=K", "SIGKILL in the middle of the K-th read",
     "", Fault::Scheduled, nullptr,
     FaultKind::Kill, 0, 0, 0},
};

// A scheduled fault's name in its form is the board's own name of its kind
// (the encoded configuration and the soak's figures use that one): the
// build stops while the two differ.
constexpr bool formNames(const char *form, const char *name)
{
    // If the form is the shorter one, its terminating zero differs from the name's next character,
    // so the walk stops before reading past its end.
    while (*name != '\0') {
        if (*form++ != *name++) {
            return false;
        }
    }
    // The name must end exactly where the value begins: "bad-read=K" matches "bad-read", but not a
    // name that is only its first part, such as "bad".
    return *form == '=';
}

constexpr bool scheduledFormsNameTheirKinds()
{
    for (const Fault &f : FAULTS) {
        // Other shapes are passed over because their kind is a filler and would not match their
        // form.
        if (f.shape == Fault::Scheduled && !formNames(f.form, board::faultName(f.kind))) {
            return false;
        }
    }
    return true;
}
static_assert(scheduledFormsNameTheirKinds(),
              "a scheduled fault's form must begin with its kind's name in board/faults.h");

// The form up to '=', or the whole form when it has none: "nak-burst=K:N" gives "nak-burst", and
// "no-lcd" stays as it is.
std::string name(const Fault &f)
{
    std::string form = f.form;
    return form.substr(0, form.find('='));
}

// Gives -1 for text that is no number as well as for a number the expander cannot have, so the
// caller needs one test. Both "0x27" and "39" give 39.
int expanderAddress(const std::string &text)
{
    uint64_t n = 0;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        std::string digits = text.substr(2);
        // One or two hexadecimal digits are all that pass, so std::stoul below can neither throw
        // nor overflow.
        if (digits.size() > 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return -1;
        }
        n = std::stoul(digits, nullptr, 16);
    } else if (!board::toUnsigned(text, 0, 255, &n)) {
        return -1;
    }
    return wiring::isExpanderAddress(static_cast<long>(n)) ? static_cast<int>(n) : -1;
}

// Because this never returns, the branches of addFault can store their values straight after the
// check, without an else.
[[noreturn]] void refuse(const std::string &message)
{
    throw CLI::ValidationError(message);
}

} // namespace

std::string faultList()
{
    std::string list;
    for (const Fault &f : FAULTS) {
        list += (list.empty() ? "" : ", ") + std::string(f.form);
    }
    return list;
}

// Rows that are not offered come too, with an empty example, so it is for `take` to leave them
// out. The pointers are to string literals and stay valid for the whole run.
void eachFault(void (*take)(const char *form, const char *help, const char *example))
{
    for (const Fault &f : FAULTS) {
        take(f.form, f.help, f.example);
    }
}

std::string faultHelp()
{
    std::string help = "repeatable; K counts the conversions of the run from 1:";
    for (const Fault &f : FAULTS) {
        help += "\n  " + std::string(f.form) + "\n" + wrap("      " + std::string(f.help));
    }
    return help;
}

// A PCF8574's address as 0x-hexadecimal or decimal: 0x20 to 0x27, or a
// PCF8574A's 0x38 to 0x3F; -1 for anything else.
void addFault(const std::string &text, Config *c)
{
    // Only the first '=' separates name from value: "pause-in-read=10:200" gives "pause-in-read"
    // and "10:200", with the colon at 2. `eq` is still needed afterwards, because an empty value
    // alone cannot tell "no-lcd" from "no-lcd=".
    size_t eq = text.find('=');
    std::string given = text.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
    size_t colon = value.find(':');
    for (const Fault &f : FAULTS) {
        if (given != name(f)) {
            continue;
        }
        if (f.shape == Fault::Flag) {
            // Even an empty value is refused, so "no-lcd=" is an error.
            if (eq != std::string::npos) {
                refuse("--fault " + given + " takes no value, not '" + value + "'");
            }
            f.set(c);
        } else if (f.shape == Fault::Address) {
            int address = expanderAddress(value);
            if (eq == std::string::npos || address < 0) {
                refuse("--fault expander-address=A takes an address a PCF8574 can have, 0x20 to "
                       "0x27 or 0x38 to 0x3F, not '" + value + "'");
            }
            // A single setting, so a repeated expander-address replaces the earlier one, unlike
            // scheduled faults, which add up.
            c->expanderAddress = address;
        } else if (f.shape == Fault::Joint) {
            // Without a colon, substr takes the whole value. "D6:ground" gives "D6" and "ground";
            // "D6:" is refused, since a colon must be followed by exactly "ground".
            std::string line = value.substr(0, colon);
            std::string how = colon == std::string::npos ? "" : value.substr(colon + 1);
            if (line.size() != 2 || line[0] != 'D' || line[1] < '4' || line[1] > '7' ||
                (colon != std::string::npos && how != "ground")) {
                refuse("--fault bad-joint=D[:ground] takes one of D4, D5, D6 and D7, and "
                       "':ground' for a joint bridged to ground, not '" + value + "'");
            }
            // Relies on the port bits of D4 to D7 being consecutive: D6 gives PORT_D4 + 2.
            c->faults.openJoint = wiring::PORT_D4 + (line[1] - '4');
            // The check above let only "ground" through after a colon, so the colon alone decides.
            c->faults.jointToGround = colon != std::string::npos;
        } else if (f.shape == Fault::BitErrors) {
            double rate = 0;
            // Used when no seed is given, so such runs all share one seed.
            uint64_t seed = 1;
            // The seed is parsed only when there is a colon, and nothing is stored until both
            // parts have passed.
            if (eq == std::string::npos || !board::toDecimal(value.substr(0, colon), 0.0, 1.0, &rate) ||
                (colon != std::string::npos &&
                 !board::toUnsigned(value.substr(colon + 1), 0, UINT64_MAX, &seed))) {
                refuse("--fault bit-errors=RATE[:SEED] takes a probability from 0 to 1 and a "
                       "whole-number seed, not '" + value + "'");
            }
            c->faults.bitErrorRate = rate;
            c->faults.bitErrorSeed = seed;
        } else {
            // The amount starts at the row's default and is overwritten only by one given after a
            // colon: "display-power-cycle=20" gives 500, "display-power-cycle=20:50" gives 50.
            uint64_t k = 0, amount = f.byDefault;
            bool ok = eq != std::string::npos &&
                      board::toUnsigned(value.substr(0, colon), 1, UINT32_MAX, &k);
            // A missing amount fails only where it is required, as in "pause-in-read=10"; a given
            // one fails where none is taken, as in "bad-read=10:5".
            if (colon == std::string::npos) {
                ok = ok && f.amount != 2;
            } else {
                ok = ok && f.amount != 0 &&
                     board::toUnsigned(value.substr(colon + 1), 1, f.maxAmount, &amount);
            }
            if (!ok) {
                refuse(std::string("--fault ") + f.form +
                       " takes the number of a conversion, 1 or more" +
                       (f.amount ? ", and a whole number after the colon" : "") + ", not '" +
                       value + "'");
            }
            // Appended rather than replaced, so several scheduled faults, even of the same kind,
            // can be set for one run.
            c->faults.events.push_back(board::FaultEvent{f.kind, k, amount});
        }
        // Tested after each fault is applied, since either of the two may come first and each is
        // valid by itself.
        if (c->faults.stuckLow && c->faults.stuckHigh) {
            refuse("--fault stuck-low and --fault stuck-high exclude each other");
        }
        return;
    }
    // Reached only when no row has the given name, as a matching row returns or throws inside the
    // loop.
    refuse("unknown fault '" + text + "'; the faults are " + faultList());
}

// A file name that reaches the program inside the encoded configuration.

} // namespace tools
