#include "board/config.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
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

// NAME=K[:AMOUNT] faults scheduled at a conversion of the run.
struct Scheduled {
    const char *name;
    FaultKind kind;
    const char *form;    // how it is written, for messages
    int amount;          // 0: no amount; 1: optional; 2: required
    uint64_t byDefault;  // when optional and left out
    uint64_t maxAmount;
};

const Scheduled SCHEDULED[] = {
    {"bad-read", FaultKind::BadRead, "bad-read=K", 0, 0, 0},
    {"pause-in-read", FaultKind::Pause, "pause-in-read=K:US", 2, 0, 10000000},
    {"display-power-cycle", FaultKind::PowerCycle, "display-power-cycle=K[:MS]", 1, 500, 3600000},
    {"display-glitch", FaultKind::Glitch, "display-glitch=K", 0, 0, 0},
    {"nak-burst", FaultKind::NakBurst, "nak-burst=K:N", 2, 0, 1000000},
    {"kill-in-read", FaultKind::Kill, "kill-in-read=K", 0, 0, 0},
};

const char *const FAULT_LIST =
    "no-gpio, no-display, stuck-low, stuck-high, bad-read=K, bit-errors=RATE[:SEED], "
    "pause-in-read=K:US, display-power-cycle=K[:MS], display-glitch=K, nak-burst=K:N, "
    "kill-in-read=K";

bool parseScheduled(const std::string &fault, Config *config, std::string *error)
{
    size_t eq = fault.find('=');
    std::string name = fault.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : fault.substr(eq + 1);
    if (name == "bit-errors") {
        size_t colon = value.find(':');
        double rate = 0;
        uint64_t seed = 1;
        if (eq == std::string::npos || !toDouble(value.substr(0, colon), 0.0, 1.0, &rate) ||
            (colon != std::string::npos &&
             !toUnsigned(value.substr(colon + 1), 0, UINT64_MAX, &seed))) {
            *error = "--fault bit-errors=RATE[:SEED] takes a probability from 0 to 1 and a "
                     "whole-number seed, not '" + value + "'";
            return false;
        }
        config->faults.bitErrorRate = rate;
        config->faults.bitErrorSeed = seed;
        return true;
    }
    for (const Scheduled &s : SCHEDULED) {
        if (name != s.name) {
            continue;
        }
        size_t colon = value.find(':');
        uint64_t k = 0, amount = s.byDefault;
        bool ok = eq != std::string::npos && toUnsigned(value.substr(0, colon), 1, UINT32_MAX, &k);
        if (colon == std::string::npos) {
            ok = ok && s.amount != 2;
        } else {
            ok = ok && s.amount != 0 &&
                 toUnsigned(value.substr(colon + 1), 1, s.maxAmount, &amount);
        }
        if (!ok) {
            *error = std::string("--fault ") + s.form +
                     " takes the number of a conversion, 1 or more" +
                     (s.amount ? ", and a whole number after the colon" : "") + ", not '" +
                     value + "'";
            return false;
        }
        config->faults.events.push_back(FaultEvent{s.kind, k, amount});
        return true;
    }
    *error = "unknown fault '" + fault + "'; the faults are " + FAULT_LIST;
    return false;
}

bool parseFault(const std::string &fault, Config *config, std::string *error)
{
    if (fault == "no-gpio") {
        config->noGpio = true;
    } else if (fault == "no-display") {
        config->noDisplay = true;
    } else if (fault == "stuck-low") {
        config->faults.stuckLow = true;
    } else if (fault == "stuck-high") {
        config->faults.stuckHigh = true;
    } else if (!parseScheduled(fault, config, error)) {
        return false;
    }
    if (config->faults.stuckLow && config->faults.stuckHigh) {
        *error = "--fault stuck-low and --fault stuck-high exclude each other";
        return false;
    }
    return true;
}

// Options that take a value; --sweep takes one only as --sweep=SECONDS.
const char *const VALUED[] = {"--trace", "--state",        "--volts",       "--code",     "--clock",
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
    } else if (name == "--trace") {
        if (value.empty() || value.find(SEPARATOR) != std::string::npos) {
            return bad("takes a file name");
        }
        config->tracePath = value;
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

// Each option ends with the separator, so that an empty one survives too.
std::string joinOptions(const std::vector<std::string> &args)
{
    std::string joined;
    for (const std::string &arg : args) {
        joined += arg;
        joined += SEPARATOR;
    }
    return joined;
}

std::vector<std::string> splitOptions(const std::string &joined)
{
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end; (end = joined.find(SEPARATOR, start)) != std::string::npos; start = end + 1) {
        args.push_back(joined.substr(start, end - start));
    }
    if (start < joined.size()) {
        args.push_back(joined.substr(start)); // written by hand, without the last separator
    }
    return args;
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
           "                        stuck-low    the converter's data line is stuck low\n"
           "                        stuck-high   ... stuck high\n"
           "                      and, K counting the conversions of the run from 1:\n"
           "                        bad-read=K   the K-th conversion's LSB-first copy is corrupted\n"
           "                        bit-errors=RATE[:SEED]\n"
           "                                     each bit the converter sends is flipped with\n"
           "                                     probability RATE (reproducible from SEED)\n"
           "                        pause-in-read=K:US\n"
           "                                     the K-th read stalls US microseconds with the\n"
           "                                     clock high, as pre-emption would; beyond 60 us\n"
           "                                     the converter's held sample droops\n"
           "                        display-power-cycle=K[:MS]\n"
           "                                     at the K-th conversion the display module loses\n"
           "                                     power for MS ms (500): no acknowledge, then\n"
           "                                     latch all ones and the controller reset\n"
           "                        display-glitch=K\n"
           "                                     the controller silently loses its nibble phase\n"
           "                                     and one display cell changes\n"
           "                        nak-burst=K:N  N transactions from the K-th conversion on\n"
           "                                     are not acknowledged\n"
           "                        kill-in-read=K  SIGKILL in the middle of the K-th read\n"
           "  --gpio-call-ns N    virtual time a GPIO call takes (default 200)\n"
           "  --lcd-osc-khz K     the display controller's oscillator (default 270)\n"
           "  --expander nxp|ti   whose PCF8574: NXP's takes every byte of a write, TI's only\n"
           "                      the first (default nxp)\n"
           "  --no-draw           do not draw the display in the terminal\n"
           "  --trace FILE.vcd    write the wires as a Value Change Dump (GTKWave, PulseView):\n"
           "                      the converter's CS, CLK and data line (as the host drives it,\n"
           "                      as the converter drives it, as it stands, and each sample),\n"
           "                      the expander's lines RS RW E BL D4..D7, and I2C transactions\n";
}

} // namespace board

namespace board {

namespace {

constexpr const char *CONFIG_FORM = "voltmeter-board-config 1";

std::string hexDouble(double value)
{
    char text[40];
    snprintf(text, sizeof text, "%a", value);
    return text;
}

const char *const KIND_NAMES[] = {"bad-read", "pause", "power-cycle", "glitch", "nak-burst",
                                  "kill"};

} // namespace

// One field a line, key=value, after a first line that names the form and
// its version; doubles in hexadecimal, so that they come back exactly.
std::string encodeConfig(const Config &c)
{
    std::string out = std::string(CONFIG_FORM) + SEPARATOR;
    auto field = [&](const char *key, const std::string &value) {
        out += key;
        out += '=';
        out += value;
        out += SEPARATOR;
    };
    field("state", c.statePath);
    field("trace", c.tracePath);
    field("input", c.input.kind == AnalogSource::Kind::Sweep ? "sweep" : "fixed");
    field("volts", hexDouble(c.input.volts));
    field("full-scale", hexDouble(c.input.fullScale));
    field("period-ns", std::to_string(c.input.periodNs));
    field("clock", c.clock == ClockKind::Virtual ? "virtual" : "real");
    field("cycles", std::to_string(c.cycles));
    field("draw", c.draw ? "1" : "0");
    field("no-gpio", c.noGpio ? "1" : "0");
    field("no-display", c.noDisplay ? "1" : "0");
    field("stuck-low", c.faults.stuckLow ? "1" : "0");
    field("stuck-high", c.faults.stuckHigh ? "1" : "0");
    for (const FaultEvent &e : c.faults.events) {
        field("event", std::string(KIND_NAMES[static_cast<int>(e.kind)]) + ":" +
                           std::to_string(e.conversion) + ":" + std::to_string(e.amount));
    }
    field("bit-error-rate", hexDouble(c.faults.bitErrorRate));
    field("bit-error-seed", std::to_string(c.faults.bitErrorSeed));
    field("gpio-call-ns", std::to_string(c.gpioCallNs));
    field("lcd-osc-khz", std::to_string(c.lcdOscillatorKhz));
    field("expander", c.expanderTi ? "ti" : "nxp");
    return out;
}

bool decodeConfig(const std::string &text, Config *c, std::string *error)
{
    std::vector<std::string> fields = splitOptions(text);
    if (fields.empty() || fields[0] != CONFIG_FORM) {
        *error = std::string(OPTIONS_ENV) + " does not hold a board configuration of this "
                 "version; start the program with the voltmeter-board of its own build";
        return false;
    }
    Config out;
    out.faults.events.clear();
    for (size_t i = 1; i < fields.size(); i++) {
        const std::string &f = fields[i];
        size_t eq = f.find('=');
        std::string key = f.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : f.substr(eq + 1);
        uint64_t n = 0;
        bool ok = eq != std::string::npos;
        if (key == "state") {
            out.statePath = value;
        } else if (key == "trace") {
            out.tracePath = value;
        } else if (key == "input") {
            out.input.kind = value == "sweep" ? AnalogSource::Kind::Sweep : AnalogSource::Kind::Fixed;
        } else if (key == "volts") {
            ok = ok && toDouble(value, 0.0, 5.0, &out.input.volts);
        } else if (key == "full-scale") {
            ok = ok && toDouble(value, 0.0, 5.0, &out.input.fullScale);
        } else if (key == "period-ns") {
            ok = ok && toUnsigned(value, 1, UINT64_MAX, &out.input.periodNs);
        } else if (key == "clock") {
            out.clock = value == "virtual" ? ClockKind::Virtual : ClockKind::Real;
        } else if (key == "cycles") {
            ok = ok && toUnsigned(value, 0, UINT32_MAX, &out.cycles);
        } else if (key == "draw" || key == "no-gpio" || key == "no-display" ||
                   key == "stuck-low" || key == "stuck-high") {
            bool on = value == "1";
            (key == "draw" ? out.draw : key == "no-gpio" ? out.noGpio
                                        : key == "no-display" ? out.noDisplay
                                        : key == "stuck-low" ? out.faults.stuckLow
                                                             : out.faults.stuckHigh) = on;
        } else if (key == "event") {
            size_t a = value.find(':'), b = value.rfind(':');
            FaultEvent e{};
            int kind = -1;
            for (int k = 0; k < 6; k++) {
                if (value.substr(0, a) == KIND_NAMES[k]) {
                    kind = k;
                }
            }
            ok = ok && kind >= 0 && a != b &&
                 toUnsigned(value.substr(a + 1, b - a - 1), 1, UINT32_MAX, &e.conversion) &&
                 toUnsigned(value.substr(b + 1), 0, UINT64_MAX, &e.amount);
            e.kind = static_cast<FaultKind>(kind);
            out.faults.events.push_back(e);
        } else if (key == "bit-error-rate") {
            ok = ok && toDouble(value, 0.0, 1.0, &out.faults.bitErrorRate);
        } else if (key == "bit-error-seed") {
            ok = ok && toUnsigned(value, 0, UINT64_MAX, &out.faults.bitErrorSeed);
        } else if (key == "gpio-call-ns") {
            ok = ok && toUnsigned(value, 0, 1000000, &out.gpioCallNs);
        } else if (key == "lcd-osc-khz") {
            ok = ok && toUnsigned(value, 50, 1000, &n);
            out.lcdOscillatorKhz = static_cast<unsigned>(n);
        } else if (key == "expander") {
            out.expanderTi = value == "ti";
        } else {
            ok = false;
        }
        if (!ok) {
            *error = std::string(OPTIONS_ENV) + ": bad field '" + f + "'";
            return false;
        }
    }
    *c = out;
    return true;
}

} // namespace board
