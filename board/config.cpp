#include "board/config.h"

#include "board/address.h"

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
    char text[40];
    snprintf(text, sizeof text, "%a", value);
    return text;
}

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
    field("no-display", c.noBackpack ? "1" : "0");
    field("stuck-low", c.faults.stuckLow ? "1" : "0");
    field("stuck-high", c.faults.stuckHigh ? "1" : "0");
    field("no-lcd", c.noController ? "1" : "0");
    field("converter-off", c.faults.converterOff ? "1" : "0");
    field("expander-address", std::to_string(c.expanderAddress));
    for (const FaultEvent &e : c.faults.events) {
        field("event", std::string(faultName(e.kind)) + ":" +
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
        } else if (bool *flag = key == "draw"            ? &out.draw
                                : key == "no-gpio"       ? &out.noGpio
                                : key == "no-display"    ? &out.noBackpack
                                : key == "no-lcd"        ? &out.noController
                                : key == "stuck-low"     ? &out.faults.stuckLow
                                : key == "stuck-high"    ? &out.faults.stuckHigh
                                : key == "converter-off" ? &out.faults.converterOff
                                                         : nullptr) {
            *flag = value == "1";
        } else if (key == "expander-address") {
            ok = ok && toUnsigned(value, 0x20, 0x3F, &n) && isExpanderAddress(static_cast<long>(n));
            out.expanderAddress = static_cast<int>(n);
        } else if (key == "event") {
            size_t a = value.find(':'), b = value.rfind(':');
            FaultEvent e{};
            int kind = -1;
            for (int k = 0; k < FAULT_KINDS; k++) {
                if (value.substr(0, a) == FAULT_NAMES[k]) {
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
