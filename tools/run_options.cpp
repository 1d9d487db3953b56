/*
 * Declares the options of a run to CLI11 and turns a list of arguments into a Config. The OPTIONS
 * table holds the plain options, each with a function that checks its value and writes it to the
 * Config; addRunOptions declares them and adds --sweep, --fault and --no-draw, which need other
 * handling. A bad value is thrown as a CLI11 error from inside the parse. parseRunOptions catches
 * it, has describeParseError put it in the tool's words, and hands over the Config only when the
 * whole parse succeeded.
 */
#include "tools/run_options.h"

#include "tools/fault_options.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <sstream>

namespace tools {

namespace {

using board::Config;
using board::FaultKind;

// ValidationError is a CLI::ParseError, so the catch in parseRunOptions takes it along with
// CLI11's own errors.
[[noreturn]] void refuse(const std::string &message)
{
    throw CLI::ValidationError(message);
}

// Returns value unchanged; an empty one, or one with the byte 0x1f in it, is refused.
std::string fileName(const char *option, const std::string &value)
{
    if (value.empty() || value.find('\x1f') != std::string::npos) {
        refuse(std::string(option) + " takes a file name, not '" + value + "'");
    }
    return value;
}

// The number in value, when it lies from min to max; what is the middle of the refusal and should
// state the same range.
uint64_t whole(const char *option, const std::string &value, uint64_t min, uint64_t max,
               const char *what)
{
    uint64_t n = 0;
    if (!board::toUnsigned(value, min, max, &n)) {
        refuse(std::string(option) + " " + what + ", not '" + value + "'");
    }
    return n;
}

// Each option of `run`, with its help.
struct Option {
    const char *names; // for CLI11: the long name
    const char *value; // the value's name in the help; nullptr: a flag
    const char *help;
    // A plain function pointer, so an entry can capture nothing and gets its Config as an
    // argument.
    void (*apply)(const std::string &value, Config *c);
};

// Each entry refuses a bad value before it writes to the Config. The order here is the order in
// which the options are declared.
const Option OPTIONS[] = {
    {"--state", "FILE",
     "keep the board's state in FILE: the display, the expander latch and the pins stay as a "
     "run leaves them, as on a powered board; a missing FILE is a board just powered on "
     "(default: in memory)",
     [](const std::string &v, Config *c) { c->statePath = fileName("--state", v); }},
    {"--volts", "V", "a fixed input of V volts (0 to 5) on CH0",
     [](const std::string &v, Config *c) {
         double volts = 0;
         if (!board::toDecimal(v, 0.0, 5.0, &volts)) {
             refuse("--volts takes a voltage from 0 to 5, not '" + v + "'");
         }
         c->input = board::AnalogSource{board::AnalogSource::Kind::Fixed, volts};
     }},
    {"--code", "N", "a fixed input in the middle of code N's step (0 to 255)",
     [](const std::string &v, Config *c) {
         // Code 128, for example, becomes 128 * 5 / 256 = 2.5 V.
         uint64_t n = whole("--code", v, 0, 255, "takes a converter code from 0 to 255");
         // The middle of the code's step: 1 LSB is 5 V / 256.
         c->input = board::AnalogSource{board::AnalogSource::Kind::Fixed,
                                        static_cast<double>(n) * 5.0 / 256};
     }},
    {"--clock", "virtual|real", "virtual: waits take no wall time (default: real)",
     [](const std::string &v, Config *c) {
         // Checked first, because the choice below would take any other word for real.
         if (v != "virtual" && v != "real") {
             refuse("--clock is virtual or real, not '" + v + "'");
         }
         c->clock = v == "virtual" ? board::ClockKind::Virtual : board::ClockKind::Real;
     }},
    {"--cycles", "N",
     "after N reads of the converter (chip-select cycles), at the program's next delay, send it "
     "SIGINT as Ctrl+C would",
     [](const std::string &v, Config *c) {
         c->cycles = whole("--cycles", v, 1, UINT32_MAX, "takes a number of reads, 1 or more");
     }},
    {"--gpio-call-ns", "N", "the time a GPIO call takes (default 200): spent in virtual time, a busy wait from the call's start in real time (7000 is a Pi Zero's)",
     [](const std::string &v, Config *c) {
         c->gpioCallNs = whole("--gpio-call-ns", v, 0, 1000000, "takes nanoseconds from 0 to 1000000");
     }},
    {"--lcd-osc-khz", "K", "the display controller's oscillator (default 270)",
     [](const std::string &v, Config *c) {
         c->lcdOscillatorKhz =
             static_cast<unsigned>(whole("--lcd-osc-khz", v, 50, 1000, "takes kHz from 50 to 1000"));
     }},
    {"--expander", "nxp|ti",
     "whose PCF8574: NXP's takes every byte of a write, TI's only the first (default nxp)",
     [](const std::string &v, Config *c) {
         // As with --clock, the choice below would take any other word for nxp.
         if (v != "nxp" && v != "ti") {
             refuse("--expander is nxp or ti, not '" + v + "'");
         }
         c->expander = v == "ti" ? board::Pcf8574::Variant::Ti : board::Pcf8574::Variant::Nxp;
     }},
    {"--trace", "FILE.vcd",
     "write the wires as a Value Change Dump (GTKWave, PulseView): the converter's CS, CLK and "
     "data line (as the host drives it, as the converter drives it, as it stands, and each "
     "sample), the expander's lines RS RW E BL D4..D7, and I2C transactions",
     [](const std::string &v, Config *c) { c->tracePath = fileName("--trace", v); }},
};

// CLI11 shows a flag's default as part of its name; this cuts the name at the brace, so
// "--sweep{10}" is shown as "--sweep".
class HelpLayout : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option *option, bool positional) const override
    {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        size_t brace = name.find('{');
        return brace == std::string::npos ? name : name.substr(0, brace);
    }
};

} // namespace

// Fills each line with as many words as fit. A newline in text stays a line break, a paragraph's
// leading spaces are repeated on its continuation lines, and other runs of spaces become one. A
// word longer than width is not split.
std::string wrap(const std::string &text, size_t width)
{
    std::string out, line;
    auto flushLine = [&] {
        out += (out.empty() ? "" : "\n") + line;
        line.clear();
    };
    size_t start = 0;
    // Equality is allowed so that an empty text, or the end after a final newline, still counts as
    // an empty paragraph.
    while (start <= text.size()) {
        size_t newline = text.find('\n', start);
        std::string paragraph = text.substr(start, newline == std::string::npos ? std::string::npos
                                                                                 : newline - start);
        size_t indent = paragraph.find_first_not_of(' ');
        std::string lead = paragraph.substr(0, indent == std::string::npos ? 0 : indent);
        std::string word;
        std::istringstream words(paragraph);
        line = lead;
        while (words >> word) {
            // The first test lets a line's first word in whatever its length. With width 48, a
            // line of 42 columns takes a word of 5 (42 + 1 + 5 = 48), but one of 6 starts a new
            // line.
            if (line.size() > lead.size() && line.size() + 1 + word.size() > width) {
                flushLine();
                line = lead;
            }
            line += (line.size() > lead.size() ? " " : "") + word;
        }
        flushLine();
        if (newline == std::string::npos) {
            break;
        }
        start = newline + 1;
    }
    return out;
}

void useHelpLayout(CLI::App &app)
{
    app.formatter(std::make_shared<HelpLayout>());
}

// The callbacks keep config, so it must outlive every parse of app.
void addRunOptions(CLI::App &app, Config *config)
{
    for (const Option &o : OPTIONS) {
        app.add_option_function<std::string>(
               o.names, [o, config](const std::string &v) { o.apply(v, config); }, wrap(o.help))
            ->type_name(o.value);
    }
    // The braces give the value of a bare --sweep, so the check below sees "10" for it and "2.5"
    // for --sweep=2.5, which becomes a period of 2500000000 ns.
    app.add_flag("--sweep{10}")
        ->description(wrap("a triangle from 0 V to 5 V and back, period 10 s (default), or "
                           "SECONDS as --sweep=SECONDS"))
        ->each([config](const std::string &v) {
            double seconds = 0;
            if (!board::toDecimal(v, 0.001, 1e6, &seconds)) {
                refuse("--sweep takes the sweep's period in seconds, 0.001 to 1000000, not '" + v +
                       "'");
            }
            config->input = board::AnalogSource{board::AnalogSource::Kind::Sweep};
            config->input.periodNs = static_cast<uint64_t>(seconds * 1e9);
        })
        ->type_name("[=SECONDS]");
    // Takes a list, since several faults can be set in one run; they are applied in the order
    // given.
    app.add_option_function<std::vector<std::string>>(
           "--fault",
           [config](const std::vector<std::string> &faults) {
               for (const std::string &f : faults) {
                   addFault(f, config);
               }
           },
           faultHelp())
        ->type_name("NAME");
    // Without the override, --no-draw=false is an error.
    app.add_flag_callback("--no-draw", [config] { config->draw = false; },
                          "do not draw the display in the terminal")
        ->disable_flag_override();
    // One input, one value of each option: a second one is refused, not
    // silently taken.
    app.get_option("--code")->excludes("--volts")->excludes("--sweep");
    // An exclusion works both ways, so these two statements cover all three pairs of --code,
    // --volts and --sweep, which all set config->input.
    app.get_option("--volts")->excludes("--sweep");
    // Covers every option app holds by now, including those declared before this call. --fault is
    // left out because it may be repeated.
    for (CLI::Option *option : app.get_options()) {
        if (option->get_name() != "--fault") {
            option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        }
    }
}

// Recognises CLI11's messages by their words, so it depends on that library's wording; a message
// that fits no case is returned as it is.
std::string describeParseError(const std::string &what, const std::vector<std::string> &args)
{
    // "The following argument(s) were not expected: ..." names the first
    // one that is not an option; the tool says which option it does not know.
    if (what.find("not expected") != std::string::npos) {
        for (const std::string &arg : args) {
            // Compares only the part before '=', so --foo=3 is reported as '--foo'.
            if (arg.rfind("--", 0) == 0 && what.find(arg.substr(0, arg.find('='))) != std::string::npos) {
                return "unknown option '" + arg.substr(0, arg.find('=')) + "'";
            }
        }
        return "unexpected argument in '" + what.substr(what.find(':') + 2) +
               "' (the program to run follows --)";
    }
    size_t colon = what.find(':');
    std::string option = colon == std::string::npos ? "" : what.substr(0, colon);
    // Both words are needed: CLI11's message for a repeated option also says "required", and
    // belongs to the next case.
    if (what.find("required") != std::string::npos && what.find("missing") != std::string::npos) {
        return option + " needs a value";
    }
    if (what.find("At Most") != std::string::npos) {
        return option + " is given more than once";
    }
    if (what.find(" excludes ") != std::string::npos) {
        return what + ": give one of them";
    }
    // A value refused by the option's own check: CLI11 puts the option's
    // name before the message, which names it already.
    if (colon != std::string::npos && what.compare(colon + 2, option.size(), option) == 0) {
        return what.substr(colon + 2);
    }
    return what;
}

// Leaves *config untouched on failure. The parser and its Config are shared by all calls, so two
// threads must not be in here at once.
bool parseRunOptions(const std::vector<std::string> &args, Config *config, std::string *error)
{
    // One declaration, built once and cleared before each parse: building
    // CLI11's tables is most of the cost of a parse.
    static Config parsed;
    static CLI::App app;
    static bool declared = false;
    if (!declared) {
        // Keeps an argument that starts with a slash, such as a path, from being read as an
        // option.
        app.allow_windows_style_options(false);
        // The callbacks are tied to the address of parsed, which is why it is static and is reset
        // by assignment. Declaring the same names a second time would make CLI11 throw.
        addRunOptions(app, &parsed);
        declared = true;
    }
    app.clear();
    // Clearing app forgets the arguments but not what the callbacks wrote; without this, settings
    // from an earlier call would carry over.
    parsed = Config{};
    // This form of CLI11's parse takes the arguments last first and consumes them from the back.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        *error = describeParseError(e.what(), args);
        return false;
    }
    // What is left over is in reverse order too, so back() is the first such argument.
    if (!reversed.empty()) {
        *error = "unexpected argument '" + reversed.back() + "' (the program to run follows --)";
        return false;
    }
    *config = parsed;
    return true;
}

} // namespace tools
