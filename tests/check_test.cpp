// voltmeter-check as a process: on the simulated board under each fault it
// must name, and on the kernel back end with the board behind a fake kernel.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {

const char *const PARTS[] = {"gpio", "i2c", "expander", "display", "converter"};

struct Line {
    bool ok;
    std::string part;
    std::string finding;
};

// Every line of standard output in the check's form, or a test failure.
std::vector<Line> lines(const std::string &out)
{
    static const std::regex form("^(ok  |FAIL) (gpio|i2c|expander|display|converter)  (\\S.*)$");
    std::vector<Line> found;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, form)) {
            ADD_FAILURE() << "not a line of the check's form: '" << line << "'";
            continue;
        }
        found.push_back(Line{m[1] == "ok  ", m[2], m[3]});
    }
    return found;
}

int order(const std::string &part)
{
    for (int i = 0; i < 5; i++) {
        if (part == PARTS[i]) {
            return i;
        }
    }
    return -1;
}

struct Finding {
    int status = -1;
    std::vector<Line> lines;
    std::string failed; // the parts of the FAIL lines, joined by blanks
    std::string out, err;
};

Finding check(const std::vector<std::string> &command, const std::vector<std::string> &env = {})
{
    Result r = runCommand(command, nullptr, true, env);
    Finding f;
    f.status = r.status;
    f.out = r.out;
    f.err = r.err;
    f.lines = lines(r.out);
    int last = 0;
    for (const Line &l : f.lines) {
        EXPECT_GE(order(l.part), last) << "the checks run in the order gpio, i2c, expander, "
                                          "display, converter:\n" << r.out;
        last = order(l.part);
        if (!l.ok) {
            f.failed += (f.failed.empty() ? "" : " ") + l.part;
        }
    }
    // The display hangs on the bus alone: a fault of the GPIO header or of
    // the converter leaves it checked.
    if (f.failed.rfind("gpio", 0) == 0 || f.failed.rfind("converter", 0) == 0) {
        bool shown = false;
        for (const Line &l : f.lines) {
            shown |= l.ok && l.finding.find("display controller answers") == 0;
        }
        EXPECT_TRUE(shown) << "the display was not checked:\n" << r.out;
    }
    return f;
}

bool says(const Finding &f, const std::string &part, const std::string &text)
{
    for (const Line &l : f.lines) {
        if (l.part == part && l.finding.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct Case {
    const char *name;
    const char *kernel;               // VOLTMETER_FAKE_KERNEL, on the kernel back end
    std::vector<std::string> options; // of voltmeter-board run
    const char *failed;               // the part of the one FAIL line; "" for none
    const char *part;                 // a line of this part ...
    const char *text;                 // ... says this
};

// A case as the test runner names it.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// On the simulated board, or with kernel set on the kernel back end: the
// board behind a fake kernel that answers as the kernel would.
class CheckNames : public ::testing::TestWithParam<Case> {};

TEST_P(CheckNames, ThePartAtFault)
{
    const Case &c = GetParam();
    std::vector<std::string> env;
    if (c.kernel != nullptr) {
        env.push_back(std::string("VOLTMETER_FAKE_KERNEL=") + c.kernel);
    }
    Finding f = check(onBoard(c.options, c.kernel != nullptr ? KERNEL_CHECK_PATH : CHECK_PATH), env);
    EXPECT_EQ(f.status, std::string(c.failed).empty() ? 0 : 1) << f.out << f.err;
    EXPECT_EQ(f.failed, c.failed) << f.out;
    EXPECT_TRUE(says(f, c.part, c.text)) << "no " << c.part << " line says '" << c.text << "':\n"
                                         << f.out;
    EXPECT_EQ(f.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Board, CheckNames,
    ::testing::Values(
        Case{"Healthy0V", nullptr, {"--volts", "0"}, "", "converter",
             "the reading 0.00 V, code 0; the converter drives DO; 0 V on CH0 is a reading"},
        Case{"Healthy2V5", nullptr, {"--volts", "2.5"}, "", "converter",
             "100 of 100 reads agree, under the pull-up and the pull-down alike: the reading "
             "2.51 V, code 128"},
        Case{"Healthy5V", nullptr, {"--volts", "5"}, "", "converter", "the reading 5.00 V, code 255"},
        Case{"HealthyTiExpander", nullptr, {"--code", "77", "--expander", "ti"}, "", "expander",
             "a PCF8574 answers at 0x27, and takes one byte a write (TI's part)"},
        Case{"HealthyNxpExpander", nullptr, {"--code", "77"}, "", "display",
             "display controller answers; if you see no characters, turn the contrast trimmer "
             "on the backpack"},
        Case{"NoGpio", nullptr, {"--fault", "no-gpio"}, "gpio", "gpio", "this machine has no GPIO header"},
        Case{"NoDisplay", nullptr, {"--fault", "no-display"}, "expander", "expander",
             "nothing answers at 0x27, nor anywhere from 0x20 to 0x27 or 0x38 to 0x3F"},
        Case{"PCF8574A", nullptr, {"--fault", "expander-address=0x3f"}, "expander", "expander",
             "but 0x3F, a PCF8574A board (its range is 0x38 to 0x3F) with its address pins "
             "open, and takes multi-byte writes (NXP's part and its clones); to use it as it "
             "is, build the voltmeter and this check with -DVOLTMETER_EXPANDER_ADDRESS=0x3F"},
        Case{"AllThreeBridged", nullptr, {"--fault", "expander-address=0x20"}, "expander", "expander",
             "0x20, a PCF8574 board with A0, A1, A2 bridged"},
        Case{"NoLcd", nullptr, {"--fault", "no-lcd"}, "display", "display",
             "no display controller answers behind the expander"},
        // A controller at the data sheet's slow end passes; one far below it
        // is told by its speed, not blamed on the solder joints.
        Case{"SlowControllerWithinTheDataSheet", nullptr, {"--lcd-osc-khz", "200"}, "", "display",
             "the controller answers: its busy flag clears, and its address counter follows a "
             "write (0x00, then 0x01)"},
        Case{"ControllerSlowerThanTheDataSheet", nullptr, {"--lcd-osc-khz", "120"}, "display",
             "display",
             "the controller answers, but slower than its data sheet allows: a clear takes about "
             "3.42 ms (1.52 ms at its typical 270 kHz, 2.16 ms at the slowest, 190 kHz), an "
             "oscillator of about 120 kHz; the voltmeter's waits cover 190 kHz and faster, so on "
             "this display it loses characters"},
        // One open solder joint between the backpack and the display: the
        // controller answers, and the check sends the user to the joints.
        Case{"BadJointOnD4", nullptr, {"--fault", "bad-joint=D4"}, "display", "display",
             "but its address counter does not follow a write (0x55 after a clear, then 0x77 "
             "after one character, for 0x00 and 0x01): check the solder joints of D4 to D7"},
        Case{"BadJointOnD5", nullptr, {"--fault", "bad-joint=D5"}, "display", "display",
             "check the solder joints of D4 to D7 between the backpack and the display"},
        Case{"BadJointOnD6", nullptr, {"--fault", "bad-joint=D6"}, "display", "display",
             "check the solder joints of D4 to D7 between the backpack and the display"},
        Case{"BadJointOnD7", nullptr, {"--fault", "bad-joint=D7"}, "display", "display",
             "but its busy flag never clears: D7 reads high while D4 to D6 carry its address "
             "counter (0x19); check the solder joint of D7"},
        // Bridged to ground: the address counter reads right on D6 and D7,
        // but characters read back from the display's memory do not.
        Case{"JointToGroundOnD4", nullptr, {"--fault", "bad-joint=D4:ground"}, "display",
             "display", "check the solder joints of D4 to D7 between the backpack and the display"},
        Case{"JointToGroundOnD6", nullptr, {"--fault", "bad-joint=D6:ground"}, "display",
             "display",
             "but two characters written to it read back wrong (0x1A and 0xA1 for 0x5A and "
             "0xA5): D6 does not carry its level; check the solder joints of D4 to D7"},
        Case{"JointToGroundOnD7", nullptr, {"--fault", "bad-joint=D7:ground"}, "display",
             "display", "do not carry their levels; check the solder joints of D4 to D7"},
        Case{"StuckLow", nullptr, {"--fault", "stuck-low"}, "converter", "converter",
             "is stuck low: it reads low when driven high"},
        Case{"StuckHigh", nullptr, {"--fault", "stuck-high"}, "converter", "converter",
             "is stuck high: it reads high when driven low"},
        Case{"ConverterOff", nullptr, {"--fault", "converter-off"}, "converter", "converter",
             "the converter does not drive DO: all 100 reads follow the line's pull resistor"},
        Case{"BitErrors", nullptr, {"--fault", "bit-errors=0.05"}, "converter", "converter",
             "reads had two copies that agree, with readings"},
        // A clock pulse of a read holds several calls: at 15 us a call it
        // outlasts the 50 us, and the call time, not the wiring, is named.
        Case{"GpioTooSlowForTheClock", nullptr, {"--gpio-call-ns", "15000"}, "converter converter",
             "converter",
             "a clock pulse as a read makes it 62 us, against the 50 us it may stay high: every "
             "read fails"},
        Case{"GpioCallOf49us", nullptr, {"--gpio-call-ns", "49000"}, "converter converter",
             "converter", "one GPIO call takes 49.0 us"},
        Case{"GpioFastEnoughForTheClock", nullptr, {"--gpio-call-ns", "10000"}, "", "converter",
             "a clock pulse as a read makes it 42 us, against the 50 us it may stay high"},
        Case{"SlowGpio", nullptr, {"--gpio-call-ns", "60000"}, "converter converter", "converter",
             "0 of 100 reads had two copies that agree, with no reading: on this machine a clock "
             "pulse outlasts what the converter allows"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Every controller slower than the data sheet's 190 kHz is told by its speed,
// measured within 5 %, on either maker's expander; from 190 kHz on the
// display passes. Those from 161 to 189 kHz keep up with the check's own
// waits for the busy flag, not with the voltmeter's fixed ones.
struct Speed {
    unsigned khz;
    const char *expander;
};

void PrintTo(const Speed &s, std::ostream *os)
{
    *os << s.khz << " kHz, " << s.expander;
}

class CheckControllerSpeed : public ::testing::TestWithParam<Speed> {};

TEST_P(CheckControllerSpeed, IsNamedBelow190kHz)
{
    const Speed &speed = GetParam();
    Finding f = check(onBoard({"--lcd-osc-khz", std::to_string(speed.khz), "--expander",
                               speed.expander},
                              CHECK_PATH));
    const Line *display = nullptr;
    for (const Line &line : f.lines) {
        if (line.part == "display" && display == nullptr) {
            display = &line;
        }
    }
    ASSERT_NE(display, nullptr) << f.out;
    if (speed.khz >= 190) {
        EXPECT_TRUE(display->ok) << display->finding;
        EXPECT_EQ(f.status, 0) << f.out;
        return;
    }
    EXPECT_FALSE(display->ok);
    EXPECT_EQ(f.failed, "display") << f.out;
    std::smatch m;
    static const std::regex said("slower than its data sheet allows: .* an oscillator of about "
                                 "([0-9]+) kHz");
    ASSERT_TRUE(std::regex_search(display->finding, m, said)) << display->finding;
    double measured = std::stod(m[1]);
    EXPECT_NEAR(measured, speed.khz, speed.khz * 0.05) << display->finding;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckControllerSpeed,
    ::testing::Values(Speed{50, "nxp"}, Speed{100, "ti"}, Speed{160, "nxp"}, Speed{161, "ti"},
                      Speed{175, "nxp"}, Speed{189, "nxp"}, Speed{189, "ti"}, Speed{190, "nxp"},
                      Speed{190, "ti"}, Speed{270, "nxp"}, Speed{350, "ti"}),
    [](const ::testing::TestParamInfo<Speed> &info) {
        return "At" + std::to_string(info.param.khz) + "kHz" + info.param.expander;
    });

// Given twice, --reads is refused as the board tool refuses a repeat.
TEST(Check, AnOptionGivenTwiceIsBadUse)
{
    Result r = runCommand(onTarget({CHECK_PATH, "--reads", "5", "--reads", "7"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--reads is given more than once"), std::string::npos) << r.err;
}

TEST(Check, DisplayAtAnotherAddressIsCheckedThereAndTheRestGoesOn)
{
    Finding f = check(onBoard({"--fault", "expander-address=0x3f", "--code", "51"}, CHECK_PATH));
    EXPECT_TRUE(says(f, "display", "the controller answers (at 0x3F)")) << f.out;
    EXPECT_TRUE(says(f, "converter", "code 51")) << f.out;
}

// Built with -DVOLTMETER_EXPANDER_ADDRESS=0x3F, the check takes 0x3F as
// right and names the default board's 0x27 as what to build for, and the
// voltmeter shows its reading on a PCF8574A backpack.
TEST(Check, ProgramsBuiltForAnotherAddressUseIt)
{
    Finding at3f = check(onBoard({"--fault", "expander-address=0x3f"}, CHECK_AT_0X3F_PATH));
    EXPECT_EQ(at3f.status, 0) << at3f.out;
    EXPECT_TRUE(says(at3f, "expander", "a PCF8574A answers at 0x3F")) << at3f.out;
    Finding at27 = check(onBoard({}, CHECK_AT_0X3F_PATH));
    EXPECT_EQ(at27.failed, "expander") << at27.out;
    EXPECT_TRUE(says(at27, "expander",
                     "nothing answers at 0x3F, but 0x27, a PCF8574 board with its address pins "
                     "open"))
        << at27.out;
    EXPECT_TRUE(says(at27, "expander", "-DVOLTMETER_EXPANDER_ADDRESS=0x27")) << at27.out;

    Result r = runCommand(onBoard({"--fault", "expander-address=0x3f", "--code", "200",
                                   "--cycles", "2"},
                                  VOLTMETER_AT_0X3F_PATH));
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "");
    Result wrong = runCommand(onBoard({"--cycles", "2"}, VOLTMETER_AT_0X3F_PATH));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("nothing answers at address 0x3F"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("(sudo i2cdetect -y 1; a PCF8574 answers at 0x27); voltmeter-check names "
                             "the address that answers"),
              std::string::npos)
        << "the hint names the other usual address: " << wrong.err;
}

TEST(Check, LeavesTheCaptionOnRow1AndRow0Empty)
{
    char dir[] = "/tmp/voltmeter-check-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string state = std::string(dir) + "/board";
    Finding f = check(onBoard({"--state", state, "--code", "9"}, CHECK_PATH));
    EXPECT_EQ(f.status, 0) << f.out;
    Result rows = runCommand(onTarget({BOARD_TOOL_PATH, "show", "--rows", state}));
    EXPECT_EQ(rows.out, std::string(16, ' ') + "\n ADC0832 DVM 5V \n");
    Result stats = runCommand(onTarget({BOARD_TOOL_PATH, "show", "--stats", state}));
    EXPECT_NE(stats.out.find("busy_violations=0\n"), std::string::npos) << stats.out;
    EXPECT_NE(stats.out.find("lcd_timing_violations=0\n"), std::string::npos) << stats.out;
    unlink(state.c_str());
    rmdir(dir);
}

// Stopped while the test pattern stands (here by SIGTERM, as systemctl stop
// or Ctrl+C would), the check still leaves row 0 empty, and ends by that
// signal.
TEST(Check, InterruptedDuringThePatternLeavesRow0Empty)
{
    char dir[] = "/tmp/voltmeter-check-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string state = std::string(dir) + "/board";
    const std::string report = std::string(dir) + "/report";
    // The run's report kept in a file, to be shown when no run showed the pattern.
    std::vector<std::string> words = {"sh", "-c", "exec \"$@\" > \"$0\" 2>&1", report};
    for (const std::string &w : onTarget({BOARD_TOOL_PATH, "run", "--state", state, "--clock",
                                          "real", "--code", "9", "--"})) {
        words.push_back(w);
    }
    for (const std::string &w : onTarget({CHECK_PATH})) {
        words.push_back(w);
    }
    // The pattern stands 2 s; under emulation on a busy machine a look at the
    // rows can take a second, and so miss it: a run that ended before it was
    // seen is tried again.
    bool standing = false;
    int status = 0;
    for (int attempt = 0; attempt < 3 && !standing; attempt++) {
        unlink(state.c_str());
        pid_t pid = 0;
        runCommand(words, &pid, false);
        ASSERT_GT(pid, 0);
        Poll poll = pollUntil(
            [](void *path) {
                Result rows = runCommand(onTarget(
                    {BOARD_TOOL_PATH, "show", "--rows", *static_cast<const std::string *>(path)}));
                return rows.out == std::string(16, '?') + "\n ADC0832 DVM 5V \n";
            },
            const_cast<std::string *>(&state), pid, 300, &status);
        standing = poll == Poll::Seen;
        if (standing) {
            kill(pid, SIGTERM);
            ASSERT_TRUE(waitBounded(pid, 300, &status)) << "SIGTERM did not end it";
        } else if (poll == Poll::TimedOut) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Result rows = runCommand(onTarget({BOARD_TOOL_PATH, "show", "--rows", state}));
    Result lastReport = runCommand({"cat", report});
    unlink(state.c_str());
    unlink(report.c_str());
    rmdir(dir);
    ASSERT_TRUE(standing) << "the pattern never stood, in three runs; the last said:\n"
                          << lastReport.out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(rows.out, std::string(16, ' ') + "\n ADC0832 DVM 5V \n");
}

TEST(Check, HelpExplainsEachCheckAndBadUseIsStatus2)
{
    Result help = runCommand(onTarget({CHECK_PATH, "--help"}));
    EXPECT_EQ(help.status, 0);
    for (const char *part : PARTS) {
        EXPECT_NE(help.out.find(std::string("\n  ") + part + " "), std::string::npos) << part;
    }
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--reads", "0"}, {"--reads"}, {"--reads=x"}, {"extra"}}) {
        std::vector<std::string> words = onTarget({CHECK_PATH});
        words.insert(words.end(), bad.begin(), bad.end());
        Result r = runCommand(words);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("see voltmeter-check --help"), std::string::npos) << r.err;
    }
}

// The kernel's findings: permission, a held line, the bus, the bias flags.
INSTANTIATE_TEST_SUITE_P(
    Kernel, CheckNames,
    ::testing::Values(
        Case{"Healthy", "", {"--code", "200"}, "", "gpio",
                   "the header's chip is /dev/gpiochip4, labelled pinctrl-rp1, and this user "
                   "may use it"},
        Case{"GpioDenied", "gpio-denied", {}, "gpio", "gpio",
                   "permission denied on /dev/gpiochip0: add the user to the gpio group"},
        Case{"LineHeld", "held=23", {}, "gpio", "gpio",
                   "line 23 (header pin 16, the converter's DIO) is in use by \"voltmeter\": "
                   "stop that program"},
        Case{"NoI2c", "no-i2c", {}, "i2c", "i2c", "no /dev/i2c-1: enable I2C"},
        Case{"I2cDenied", "i2c-denied", {}, "i2c", "i2c",
                   "permission denied on /dev/i2c-1: add the user to the i2c group"},
        Case{"AddressTaken", "i2c-taken=pcf857x", {}, "expander", "expander",
                   "address 0x27 on /dev/i2c-1 is taken by the kernel's pcf857x driver"},
        // The pull resistors through the kernel's bias flags.
        Case{"ConverterOff", "", {"--fault", "converter-off"}, "converter", "converter",
                   "(code 255 with the pull-up, 0 with the pull-down)"},
        Case{"TiExpander", "", {"--expander", "ti", "--volts", "5"}, "", "converter",
                   "code 255"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
