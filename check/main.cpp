// voltmeter-check: works through the voltmeter's wiring, part by part, and
// says for each check what it found and, for a fault, what to do.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/checks.h"
#include "wiring/wiring.h"

namespace {

// Reads the arguments first, so bad use ends the program before any wiring is touched, then runs
// the checks in a fixed order on one shared report. Each result steers what follows: the GPIO
// result decides whether the converter is checked, the bus scan feeds the expander check, and the
// address that one returns goes to the display check. What the report has gathered by the end
// becomes the exit status.
constexpr int DEFAULT_READS = 50;
constexpr int MAX_READS = 100000;
// The help text spells these status values out as plain digits, so a change here needs the same
// change there.
constexpr int STATUS_FAULT = 1;
constexpr int STATUS_BAD_USE = 2;
constexpr int STATUS_REPORT_LOST = 3;

void help()
{
    printf(
        "Usage: voltmeter-check [--reads N]\n"
        "Checks the voltmeter's wiring, part by part, and prints one line per check:\n"
        "  ok   PART  finding\n"
        "  FAIL PART  finding and what to do\n"
        "Exit status: 0 when every check is ok, 1 when one fails, 2 for bad use, 3 when\n"
        "the report could not be written (a full disk, a closed pipe).\n"
        "Run it as the user the voltmeter runs as, with the voltmeter stopped.\n"
        "\n"
        "  gpio       the header's GPIO chip, found by its label; that this user may use\n"
        "             it (the gpio group); lines 22, 23 and 24 (the converter's CS, DIO\n"
        "             and CLK) free, or who holds each one\n"
        "  i2c        /dev/i2c-1 there (or how to enable it), and that this user may use\n"
        "             it (the i2c group)\n"
        "  expander   a scan of 0x20 to 0x27 (PCF8574) and 0x38 to 0x3F (PCF8574A) with\n"
        "             one-byte reads, harmless on these parts; ok when 0x%02X answers, else\n"
        "             each address that answered and what it means, and how to build for\n"
        "             it; whether the part takes multi-byte writes (NXP) or one byte (TI)\n"
        "  display    the controller's busy flag and address counter, read with R/W high:\n"
        "             they answer, and the counter follows a write; then a test pattern\n"
        "             (row 0 all dots, for %u s), leaving the caption on row 1 and row 0\n"
        "             empty\n"
        "  converter  with CS high, DIO driven high and low and read back (stuck low or\n"
        "             high); N reads under the line's pull-up and N under its pull-down:\n"
        "             how many agree, the readings, and whether the converter drives DO at\n"
        "             all; the time one GPIO call takes, and a clock pulse as a read\n"
        "             makes it against the 50 us it may stay high\n"
        "\n"
        "  --reads N  conversions under each pull resistor (default %d)\n"
        "  --help     this text\n"
        "\n"
        "The expander's address is fixed when the program is built: cmake\n"
        "-DVOLTMETER_EXPANDER_ADDRESS=0x3F for a PCF8574A board (this build: 0x%02X).\n",
        wiring::EXPANDER_ADDRESS, check::PATTERN_MS / 1000, DEFAULT_READS, wiring::EXPANDER_ADDRESS);
}

int badUse(const std::string &why)
{
    fprintf(stderr, "voltmeter-check: %s; see voltmeter-check --help\n", why.c_str());
    return STATUS_BAD_USE;
}

// Writes *out only on success, so the caller's default survives a refusal. The first character
// must be a digit because strtol would otherwise skip blanks and accept a sign: " 5" and "+5" fail
// here, as does an empty string.
bool toCount(const char *text, int *out)
{
    char *end = nullptr;
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    long n = strtol(text, &end, 10);
    // "12x" stops at the x and fails the first test; "0" fails the range. A number too big for
    // long comes back as LONG_MAX, which is above MAX_READS, so overflow needs no errno test.
    if (*end != '\0' || n < 1 || n > MAX_READS) {
        return false;
    }
    *out = static_cast<int>(n);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int reads = DEFAULT_READS;
    bool readsGiven = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help();
            // Output is buffered, so a full disk may show only at the flush; ferror catches a
            // write that failed earlier.
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : STATUS_REPORT_LOST;
        }
        if (arg == "--reads" || arg.rfind("--reads=", 0) == 0) {
            // "--reads 20" consumes the next argument by advancing i, while "--reads=20" points
            // just past the equals sign. A final "--reads" with nothing after it gives a null
            // value, which toCount refuses.
            const char *value = arg == "--reads" ? (i + 1 < argc ? argv[++i] : nullptr)
                                                 : argv[i] + strlen("--reads=");
            if (readsGiven) {
                return badUse("--reads is given more than once");
            }
            readsGiven = true;
            if (!toCount(value, &reads)) {
                return badUse(std::string("--reads takes a number of reads from 1 to ") +
                              std::to_string(MAX_READS) + ", not '" + (value ? value : "") + "'");
            }
            continue;
        }
        return badUse("unknown argument '" + arg + "'");
    }

    check::Report report;
    // Comes before the expander check because it leaves the platform either set up for the
    // header's pins or switched to bus-only use.
    bool gpio = check::checkGpio(report);
    check::Scan scan = check::checkI2c(report);
    // May differ from the built-in address: when exactly one other part answers, that part's
    // address comes back, and -1 when there is none to use. The display check therefore gets both.
    int address = check::checkExpander(report, scan, wiring::EXPANDER_ADDRESS);
    check::checkDisplay(report, address, wiring::EXPANDER_ADDRESS);
    if (gpio) {
        check::checkConverter(report, reads);
    }
    // Tested before failed(), so an incomplete report gives 3 even when a check also failed:
    // status 1 would send the user to findings that may not be there.
    if (report.lost() != 0) {
        fprintf(stderr, "voltmeter-check: the report could not be written to standard output: %s\n",
                strerror(report.lost()));
        return STATUS_REPORT_LOST;
    }
    return report.failed() ? STATUS_FAULT : 0;
}
