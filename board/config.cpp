/*
 * Turns a Config into one string of fields, each ended by the \x1f separator, and reads that
 * string back. A setting needs one entry in FIELDS to travel both ways; scheduled faults follow as
 * repeated event fields. Decoding fills a local Config and copies it to the caller only after each
 * field has passed, so a bad string changes nothing but the error text. The number parsers leave
 * their output untouched when they refuse a text.
 */
#include "board/config.h"

#include "wiring/wiring.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace board {

namespace {

constexpr char SEPARATOR = '\x1f';

} // namespace

bool toUnsigned(const std::string &text, uint64_t min, uint64_t max, uint64_t *out)
{
    // strtoull itself would skip leading blanks and take a sign, turning "-1" into
    // 18446744073709551615, so the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    // On overflow strtoull returns the largest value, which a max of UINT64_MAX would let through;
    // only errno tells, and a successful call does not reset it.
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
    // NaN compares false with both limits, so the range test alone would let it pass. Text left
    // over after the number, as in "1.5V", is refused too.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

// Plain decimals only: digits with at most one point, no sign, exponent,
// blanks or hexadecimal.
bool toDecimal(const std::string &text, double min, double max, double *out)
{
    size_t points = 0;
    for (char ch : text) {
        points += ch == '.';
        if ((ch < '0' || ch > '9') && ch != '.') {
            return false;
        }
    }
    return !text.empty() && points <= 1 && text != "." && toDouble(text, min, max, out);
}

std::vector<std::string> splitOptions(const std::string &joined)
{
    std::vector<std::string> args;
    size_t start = 0;
    // Each separator closes a field, so "a\x1fb\x1f" gives two fields and no empty third. An empty
    // field between two separators is kept, and decodeConfig refuses it for having no '='.
    for (size_t end; (end = joined.find(SEPARATOR, start)) != std::string::npos; start = end + 1) {
        args.push_back(joined.substr(start, end - start));
    }
    if (start < joined.size()) {
        args.push_back(joined.substr(start)); // written by hand, without the last separator
    }
    return args;
}

} // namespace board

namespace board {

namespace {

// 2: the scheduled faults by their command-line names.
constexpr const char *CONFIG_FORM = "voltmeter-board-config 2";

std::string hexDouble(double value)
{
    // The longest finite double in this form, such as -0x1.fffffffffffffp+1023, takes 24
    // characters, so 40 leave room.
    char text[40];
    snprintf(text, sizeof text, "%a", value);
    return text;
}

} // namespace

// One field a line, key=value, after a first line that names the form and
// its version; doubles in hexadecimal, so that they come back exactly.
namespace {

// The configuration's fields, each with how it is written and read back
// (every value range checked): the one list that encoding and decoding
// share. The scheduled faults, which repeat, come after them.
struct Field {
    // Must not contain '=', where decodeConfig cuts the key off, nor be "event", which scheduled
    // faults use.
    const char *key;
    std::string (*write)(const Config &);
    // False refuses the value, but the Config may already have been written to; decodeConfig
    // therefore passes its local copy.
    bool (*read)(const std::string &, Config *);
};

std::string flag(bool on)
{
    return on ? "1" : "0";
}

bool readFlag(const std::string &value, bool *out)
{
    *out = value == "1";
    return value == "1" || value == "0";
}

// For fields that are not uint64_t, whose address toUnsigned cannot take. The cast loses nothing
// as long as max fits T, which the caller's range must ensure.
template <typename T> bool readUnsigned(const std::string &value, uint64_t min, uint64_t max, T *out)
{
    uint64_t n = 0;
    if (!toUnsigned(value, min, max, &n)) {
        return false;
    }
    *out = static_cast<T>(n);
    return true;
}

// Fields are written in this order but read in any. A key absent from the text keeps Config's
// default, and one given twice takes the last value.
const Field FIELDS[] = {
    {"state", [](const Config &c) { return c.statePath; },
     [](const std::string &v, Config *c) { c->statePath = v; return true; }},
    {"trace", [](const Config &c) { return c.tracePath; },
     [](const std::string &v, Config *c) { c->tracePath = v; return true; }},
    {"trace-converter-only", [](const Config &c) { return flag(c.traceConverterOnly); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->traceConverterOnly); }},
    {"input",
     [](const Config &c) { return std::string(c.input.kind == AnalogSource::Kind::Sweep ? "sweep" : "fixed"); },
     [](const std::string &v, Config *c) {
         c->input.kind = v == "sweep" ? AnalogSource::Kind::Sweep : AnalogSource::Kind::Fixed;
         return v == "sweep" || v == "fixed";
     }},
    {"volts", [](const Config &c) { return hexDouble(c.input.volts); },
     [](const std::string &v, Config *c) { return toDouble(v, 0.0, 5.0, &c->input.volts); }},
    {"full-scale", [](const Config &c) { return hexDouble(c.input.fullScale); },
     [](const std::string &v, Config *c) { return toDouble(v, 0.0, 5.0, &c->input.fullScale); }},
    {"period-ns", [](const Config &c) { return std::to_string(c.input.periodNs); },
     [](const std::string &v, Config *c) { return toUnsigned(v, 1, UINT64_MAX, &c->input.periodNs); }},
    {"clock", [](const Config &c) { return std::string(c.clock == ClockKind::Virtual ? "virtual" : "real"); },
     [](const std::string &v, Config *c) {
         c->clock = v == "virtual" ? ClockKind::Virtual : ClockKind::Real;
         return v == "virtual" || v == "real";
     }},
    {"cycles", [](const Config &c) { return std::to_string(c.cycles); },
     [](const std::string &v, Config *c) { return toUnsigned(v, 0, UINT32_MAX, &c->cycles); }},
    {"draw", [](const Config &c) { return flag(c.draw); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->draw); }},
    {"no-gpio", [](const Config &c) { return flag(c.noGpio); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->noGpio); }},
    {"no-display", [](const Config &c) { return flag(c.noDisplay); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->noDisplay); }},
    {"stuck-low", [](const Config &c) { return flag(c.faults.stuckLow); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->faults.stuckLow); }},
    {"stuck-high", [](const Config &c) { return flag(c.faults.stuckHigh); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->faults.stuckHigh); }},
    {"no-lcd", [](const Config &c) { return flag(c.noLcd); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->noLcd); }},
    {"converter-off", [](const Config &c) { return flag(c.faults.converterOff); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->faults.converterOff); }},
    {"bad-joint", [](const Config &c) { return std::to_string(c.faults.openJoint); },
     [](const std::string &v, Config *c) {
         // -1, the default, means no open joint. It is matched as text because toUnsigned refuses
         // a sign.
         if (v == "-1") {
             c->faults.openJoint = -1;
             return true;
         }
         return readUnsigned(v, 4, 7, &c->faults.openJoint);
     }},
    {"bad-joint-to-ground", [](const Config &c) { return flag(c.faults.jointToGround); },
     [](const std::string &v, Config *c) { return readFlag(v, &c->faults.jointToGround); }},
    {"expander-address", [](const Config &c) { return std::to_string(c.expanderAddress); },
     [](const std::string &v, Config *c) {
         // The range test comes first because it also stores the number that isExpanderAddress
         // then judges. The text is decimal: 0x27 travels as 39.
         return readUnsigned(v, 0x20, 0x3F, &c->expanderAddress) && wiring::isExpanderAddress(c->expanderAddress);
     }},
    {"bit-error-rate", [](const Config &c) { return hexDouble(c.faults.bitErrorRate); },
     [](const std::string &v, Config *c) { return toDouble(v, 0.0, 1.0, &c->faults.bitErrorRate); }},
    {"bit-error-seed", [](const Config &c) { return std::to_string(c.faults.bitErrorSeed); },
     [](const std::string &v, Config *c) { return toUnsigned(v, 0, UINT64_MAX, &c->faults.bitErrorSeed); }},
    {"gpio-call-ns", [](const Config &c) { return std::to_string(c.gpioCallNs); },
     [](const std::string &v, Config *c) { return toUnsigned(v, 0, 1000000, &c->gpioCallNs); }},
    {"lcd-osc-khz", [](const Config &c) { return std::to_string(c.lcdOscillatorKhz); },
     [](const std::string &v, Config *c) { return readUnsigned(v, 50, 1000, &c->lcdOscillatorKhz); }},
    {"expander",
     [](const Config &c) { return std::string(c.expander == Pcf8574::Variant::Ti ? "ti" : "nxp"); },
     [](const std::string &v, Config *c) {
         c->expander = v == "ti" ? Pcf8574::Variant::Ti : Pcf8574::Variant::Nxp;
         return v == "ti" || v == "nxp";
     }},
};

// A scheduled fault: NAME:CONVERSION:AMOUNT.
bool readEvent(const std::string &value, Config *c)
{
    // For "nak-burst:12:3" a is 9 and b is 12, giving conversion 12 and amount 3. A third colon
    // would fall into the middle part, which toUnsigned then refuses.
    size_t a = value.find(':'), b = value.rfind(':');
    FaultEvent e{};
    int kind = -1;
    // The index found becomes the FaultKind below, so FAULT_NAMES must stay in the enum's order.
    for (int k = 0; k < FAULT_KINDS; k++) {
        if (value.substr(0, a) == FAULT_NAMES[k]) {
            kind = k;
        }
    }
    // The colon tests must precede the substr calls: with one colon or none, b - a - 1 would wrap
    // round. Conversions start at 1 because FaultInjector raises its count before comparing.
    if (kind < 0 || a == std::string::npos || a == b ||
        !toUnsigned(value.substr(a + 1, b - a - 1), 1, UINT32_MAX, &e.conversion) ||
        !toUnsigned(value.substr(b + 1), 0, UINT64_MAX, &e.amount)) {
        return false;
    }
    e.kind = static_cast<FaultKind>(kind);
    c->faults.events.push_back(e);
    return true;
}

} // namespace

std::string encodeConfig(const Config &c)
{
    std::string out = std::string(CONFIG_FORM) + SEPARATOR;
    for (const Field &f : FIELDS) {
        out += std::string(f.key) + "=" + f.write(c) + SEPARATOR;
    }
    for (const FaultEvent &e : c.faults.events) {
        out += std::string("event=") + faultName(e.kind) + ":" + std::to_string(e.conversion) + ":" +
               std::to_string(e.amount) + SEPARATOR;
    }
    return out;
}

bool decodeConfig(const std::string &text, Config *c, std::string *error)
{
    std::vector<std::string> fields = splitOptions(text);
    // The first field must match whole, so another version of the form is refused before its
    // fields are looked at.
    if (fields.empty() || fields[0] != CONFIG_FORM) {
        *error = std::string(OPTIONS_ENV) + " does not hold a board configuration of this "
                 "version; start the program with the voltmeter-board of its own build";
        return false;
    }
    Config out;
    out.faults.events.clear();
    for (size_t i = 1; i < fields.size(); i++) {
        const std::string &f = fields[i];
        // Only the first '=' splits, so a path may contain more: "trace=a=b" gives the value
        // "a=b".
        size_t eq = f.find('=');
        std::string key = f.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : f.substr(eq + 1);
        // Stays false for an unknown key or a field without '='.
        bool ok = false;
        if (eq != std::string::npos && key == "event") {
            ok = readEvent(value, &out);
        }
        for (const Field &field : FIELDS) {
            if (eq != std::string::npos && key == field.key) {
                ok = field.read(value, &out);
            }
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
