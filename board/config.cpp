#include "config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace board {

namespace {

constexpr char SEPARATOR = '\x1f';

bool toUnsigned(const std::string &text, uint64_t min, uint64_t max, uint64_t *out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long value = strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

bool toDouble(const std::string &text, double min, double max, double *out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    double value = strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

bool parseFault(const std::string &fault, Config *config, std::string *error)
{
    if (fault == "no-gpio") {
        config->noGpio = true;
    } else if (fault == "no-display") {
        config->noDisplay = true;
    } else if (fault == "stuck-low") {
        config->stuckLow = true;
    } else if (fault == "stuck-high") {
        config->stuckHigh = true;
    } else if (fault.rfind("bad-read=", 0) == 0) {
        uint64_t k = 0;
        if (!toUnsigned(fault.substr(9), 1, UINT32_MAX, &k)) {
            *error = "--fault bad-read=K takes the number of a conversion, 1 or more, not '" +
                     fault.substr(9) + "'";
            return false;
        }
        config->badReads.push_back(k);
    } else {
        *error = "unknown fault '" + fault +
                 "'; the faults are no-gpio, no-display, bad-read=K, stuck-low, stuck-high";
        return false;
    }
    if (config->stuckLow && config->stuckHigh) {
        *error = "--fault stuck-low and --fault stuck-high exclude each other";
        return false;
    }
    return true;
}

// Options that take a value; --sweep takes one only as --sweep=SECONDS.
const char *const VALUED[] = {"--state",        "--volts",       "--code",     "--clock",
                              "--cycles",       "--fault",       "--gpio-call-ns",
                              "--lcd-osc-khz",  "--expander"};

bool takesValue(const std::string &name)
{
    for (const char *valued : VALUED) {
        if (name == valued) {
            return true;
        }
    }
    return false;
}

bool apply(const std::string &name, const std::string &value, bool hasValue, Config *config,
           std::string *error)
{
    auto bad = [&](const std::string &what) {
        *error = name + " " + what + ", not '" + value + "'";
        return false;
    };
    uint64_t n = 0;
    if (name == "--state") {
        if (value.empty() || value.find(SEPARATOR) != std::string::npos) {
            return bad("takes a file name");
        }
        config->statePath = value;
    } else if (name == "--volts") {
        double volts = 0;
        if (!toDouble(value, 0.0, 5.0, &volts)) {
            return bad("takes a voltage from 0 to 5");
        }
        config->input = AnalogSource{AnalogSource::Kind::Fixed, volts};
    } else if (name == "--code") {
        if (!toUnsigned(value, 0, 255, &n)) {
            return bad("takes a converter code from 0 to 255");
        }
        // The middle of the code's step: 1 LSB is 5 V / 256.
        config->input = AnalogSource{AnalogSource::Kind::Fixed, static_cast<double>(n) * 5.0 / 256};
    } else if (name == "--sweep") {
        double seconds = 10;
        if (hasValue && !toDouble(value, 0.001, 1e6, &seconds)) {
            return bad("takes the sweep's period in seconds (above 0)");
        }
        config->input = AnalogSource{AnalogSource::Kind::Sweep};
        config->input.periodNs = static_cast<uint64_t>(seconds * 1e9);
    } else if (name == "--clock") {
        if (value == "virtual") {
            config->clock = ClockKind::Virtual;
        } else if (value == "real") {
            config->clock = ClockKind::Real;
        } else {
            return bad("is virtual or real");
        }
    } else if (name == "--cycles") {
        if (!toUnsigned(value, 1, UINT32_MAX, &n)) {
            return bad("takes a number of reads, 1 or more");
        }
        config->cycles = n;
    } else if (name == "--fault") {
        return parseFault(value, config, error);
    } else if (name == "--gpio-call-ns") {
        if (!toUnsigned(value, 0, 1000000, &n)) {
            return bad("takes nanoseconds from 0 to 1000000");
        }
        config->gpioCallNs = n;
    } else if (name == "--lcd-osc-khz") {
        if (!toUnsigned(value, 50, 1000, &n)) {
            return bad("takes kHz from 50 to 1000");
        }
        config->lcdOscillatorKhz = static_cast<unsigned>(n);
    } else if (name == "--expander") {
        if (value != "nxp" && value != "ti") {
            return bad("is nxp or ti");
        }
        config->expanderTi = value == "ti";
    } else if (name == "--no-draw") {
        if (hasValue) {
            return bad("takes no value");
        }
        config->draw = false;
    } else {
        *error = "unknown option '" + name + "'";
        return false;
    }
    return true;
}

} // namespace

bool parseOptions(const std::vector<std::string> &args, Config *config, std::string *error)
{
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            *error = "unexpected argument '" + arg + "' (the program to run follows --)";
            return false;
        }
        size_t eq = arg.find('=');
        std::string name = arg.substr(0, eq);
        std::string value;
        bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = arg.substr(eq + 1);
        } else if (takesValue(name)) {
            if (i + 1 == args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
            hasValue = true;
        }
        if (!apply(name, value, hasValue, config, error)) {
            return false;
        }
    }
    return true;
}

std::string joinOptions(const std::vector<std::string> &args)
{
    std::string joined;
    for (size_t i = 0; i < args.size(); i++) {
        if (i > 0) {
            joined += SEPARATOR;
        }
        joined += args[i];
    }
    return joined;
}

std::vector<std::string> splitOptions(const std::string &joined)
{
    std::vector<std::string> args;
    if (joined.empty()) {
        return args;
    }
    size_t start = 0;
    for (;;) {
        size_t end = joined.find(SEPARATOR, start);
        args.push_back(joined.substr(start, end - start));
        if (end == std::string::npos) {
            return args;
        }
        start = end + 1;
    }
}

const char *optionsHelp()
{
    return "  --state FILE        keep the board's state in FILE: the display, the expander latch\n"
           "                      and the pins stay as a run leaves them, as on a powered board;\n"
           "                      a missing FILE is a board just powered on (default: in memory)\n"
           "  --volts V           a fixed input of V volts (0 to 5) on CH0\n"
           "  --code N            a fixed input in the middle of code N's step (0 to 255)\n"
           "  --sweep[=SECONDS]   a triangle from 0 V to 5 V and back, period 10 s (default)\n"
           "  --clock virtual|real\n"
           "                      virtual: waits take no wall time (default: real)\n"
           "  --cycles N          after N reads of the converter (chip-select cycles), at the\n"
           "                      program's next delay, send it SIGINT as Ctrl+C would\n"
           "  --fault NAME        repeatable:\n"
           "                        no-gpio      the GPIO library cannot be set up\n"
           "                        no-display   nothing answers at the expander's address\n"
           "                        bad-read=K   the K-th conversion's LSB-first copy is corrupted\n"
           "                        stuck-low    the converter's data line is stuck low\n"
           "                        stuck-high   ... stuck high\n"
           "  --gpio-call-ns N    virtual time a GPIO call takes (default 200)\n"
           "  --lcd-osc-khz K     the display controller's oscillator (default 270)\n"
           "  --expander nxp|ti   whose PCF8574: NXP's takes every byte of a write, TI's only\n"
           "                      the first (default nxp)\n"
           "  --no-draw           do not draw the display in the terminal\n";
}

} // namespace board
